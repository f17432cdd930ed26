import { describe, expect, it } from 'vitest';
import {
  accessPolicyToWire,
  accessRulesActive,
  applyTemplate,
  conditionValue,
  emptyAccessPolicy,
  hasNoConditions,
  operandLabel,
  pruneRulesToSelection,
  ruleOperands,
  type AccessPolicy,
  type AccessRule,
} from './accessPolicy';
import { canMask, isNumericColumnType, isValidDbRole } from './mcpConfig';

const rule = (patch: Partial<AccessRule> = {}): AccessRule => ({
  id: 'r1',
  effect: 'allow',
  action: ['search', 'read'],
  resource: { table: ['orders'] },
  conditions: [],
  ...patch,
});
const policy = (patch: Partial<AccessPolicy> = {}): AccessPolicy => ({
  ...emptyAccessPolicy(),
  enabled: true,
  ...patch,
});
const masks = [
  { table: 'orders', maskedColumns: ['email'] },
  { table: 'items', maskedColumns: [] },
];

describe('accessPolicyToWire', () => {
  it.each<[string, AccessRule, unknown]>([
    [
      'a rule without conditions keeps public',
      rule({ public: true, conditions: [{ attr: '  ', op: '==', value: 'x' }] }),
      {
        effect: 'allow',
        action: ['search', 'read'],
        resource: { table: ['orders'] },
        conditions: [],
        public: true,
      },
    ],
    [
      'a real condition drops public and blank operands',
      rule({
        public: true,
        conditions: [
          { attr: 'subject.role', op: '==', value: 'admin' },
          { attr: '', op: '==', value: 'x' },
        ],
      }),
      {
        effect: 'allow',
        action: ['search', 'read'],
        resource: { table: ['orders'] },
        conditions: [{ attr: 'subject.role', op: '==', value: 'admin' }],
      },
    ],
    [
      'an empty action list and no table go as stored',
      rule({ action: [], resource: { table: [] } }),
      { effect: 'allow', action: [], resource: { table: [] }, conditions: [] },
    ],
  ])('%s', (_name, r, wire) => {
    const schema = [
      { name: 'org', claim: 'custom:org_id' },
      { name: '', claim: '' },
    ];
    expect(
      accessPolicyToWire(policy({ attributeSchema: schema, rules: [r] }), masks, true),
    ).toEqual({ attribute_schema: schema, rules: [wire], masks_by_table: { orders: ['email'] } });
  });

  it('sends nothing while inactive and an empty mask map when nothing is masked', () => {
    expect(accessPolicyToWire(policy(), masks, false)).toBeUndefined();
    expect(accessPolicyToWire(policy(), [], true)?.masks_by_table).toEqual({});
  });

  it.each<[boolean, string, string | null, boolean]>([
    [true, 'tables', 'rest', true],
    [true, 'tables', 'GraphQL', true],
    [true, 'tables', 'grpc', true],
    [true, 'tables', 'mcp', true],
    [true, 'tables', null, true],
    [true, 'tables', 'soap', false],
    [true, 'query', 'rest', false],
    [false, 'tables', 'rest', false],
  ])('enabled %s, %s, type %s: active %s', (enabled, mode, type, active) => {
    expect(accessRulesActive(policy({ enabled }), mode, type)).toBe(active);
  });
});

describe('rules model', () => {
  it('offers the role, the action and every named claim as operands', () => {
    const p = policy({
      attributeSchema: [
        { name: ' org ', claim: 'c' },
        { name: ' ', claim: 'x' },
        { name: 'dept', claim: '' },
      ],
    });
    expect(ruleOperands(p)).toEqual([
      'subject.role',
      'action',
      'subject.attrs.org',
      'subject.attrs.dept',
    ]);
    expect(ruleOperands(p).map(operandLabel)).toEqual([
      'Caller role',
      'API action',
      'Claim “org”',
      'Claim “dept”',
    ]);
    expect(operandLabel('resource.owner')).toBe('resource.owner');
  });

  it.each([
    ['in', 'a, b,, c', ['a', 'b', 'c']],
    ['not_in', ' x ', ['x']],
    ['==', 'a, b', 'a, b'],
  ])('%s stores %j as %j', (op, text, value) => expect(conditionValue(op, text)).toEqual(value));

  it('templates: admin gets every action; org adds its mapping only when none fits', () => {
    const admin = applyTemplate(policy(), 'role_admin', ['orders', 'items']).rules[0];
    expect(admin.action).toEqual(['search', 'read', 'insert', 'update', 'delete']);
    expect(admin.resource.table).toEqual(['orders']);
    expect(admin.conditions).toEqual([{ attr: 'subject.role', op: '==', value: 'admin' }]);

    const signedIn = applyTemplate(policy(), 'signed_in', []).rules[0];
    expect(signedIn.conditions).toEqual([{ attr: 'subject.role', op: '!=', value: '' }]);
    expect(signedIn.resource.table).toEqual([]);

    const fresh = applyTemplate(policy(), 'org_match', ['orders']);
    expect(fresh.attributeSchema).toEqual([{ name: 'org', claim: 'custom:org_id' }]);
    expect(fresh.rules[0].conditions[0]).toEqual({
      attr: 'subject.attrs.org',
      op: '==',
      value: 'acme',
    });
    const dept = policy({ attributeSchema: [{ name: 'dept', claim: 'custom:dept' }] });
    expect(applyTemplate(dept, 'org_match', ['orders']).attributeSchema).toEqual(
      dept.attributeSchema,
    );
    expect(ruleOperands(dept)).not.toContain('subject.attrs.org');
  });

  it('a blank operand is no condition', () => {
    expect(hasNoConditions(rule({ conditions: [{ attr: ' ', op: '==', value: '' }] }))).toBe(true);
    expect(hasNoConditions(rule({ conditions: [{ attr: 'action', op: '==', value: '' }] }))).toBe(
      false,
    );
  });

  it('follows the table selection and keeps the same policy when nothing changes', () => {
    const p = policy({
      rules: [
        rule({ id: 'a', resource: { table: ['orders'] } }),
        rule({ id: 'b', resource: { table: ['orders', 'items'] } }),
        rule({ id: 'c', resource: { table: [] } }),
      ],
    });
    expect(pruneRulesToSelection(p, ['public.orders', 'sales.items'])).toBe(p);
    const pruned = pruneRulesToSelection(p, ['sales.items']);
    expect(pruned.rules.map((r) => [r.id, r.resource.table])).toEqual([
      ['b', ['items']],
      ['c', []],
    ]);
  });
});

describe('masking and role checks', () => {
  it.each([
    ['integer', true],
    ['INT', true],
    ['numeric(10,2)', true],
    ['Decimal (8)', true],
    ['bool', true],
    ['double precision', false],
    ['text', false],
    ['character varying(20)', false],
  ])('%s numeric: %s', (type, numeric) => expect(isNumericColumnType(type)).toBe(numeric));

  it('gRPC cannot mask numeric columns; other types can', () => {
    expect(canMask('grpc', { name: 'id', type: 'bigint' })).toBe(false);
    expect(canMask('grpc', { name: 'name', type: 'text' })).toBe(true);
    expect(canMask('rest', { name: 'id', type: 'bigint' })).toBe(true);
  });

  it.each([
    ['', true],
    ['   ', true],
    ['analyst_role', true],
    ['  _r1  ', true],
    ['a'.repeat(63), true],
    ['a'.repeat(64), false],
    ['1role', false],
    ['role-x', false],
    ['rôle', false],
    ['a b', false],
    ['role\n', true],
  ])('role %j valid: %s', (role, valid) => expect(isValidDbRole(role)).toBe(valid));
});
