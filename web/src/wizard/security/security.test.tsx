import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { MemoryRouter } from 'react-router-dom';
import { describe, expect, it } from 'vitest';
import { CommandClient } from '../../api';
import { installFakeBridge } from '../../test/fakeBridge';
import type { AvailableTable } from '../availableTable';
import { syncPerTable } from '../selectionUpkeep';
import { accessPolicyToWire, emptyAccessPolicy, type AccessPolicy } from './accessPolicy';
import { emptyMcpConfig, type McpConfig } from './mcpConfig';
import { SecurityPolicyStep, type SecurityPolicyStepProps } from './SecurityPolicyStep';

const TABLES: AvailableTable[] = [
  {
    name: 'orders',
    schema: 'public',
    qualified: 'public.orders',
    columns: ['id', 'email', 'total'],
    columnTypes: { id: 'integer', email: 'text', total: 'numeric(10,2)' },
    rowCount: 3,
  },
];

type Resolvable<T> = T | ((current: T) => T);
const resolve = <T,>(next: Resolvable<T>, current: T) =>
  typeof next === 'function' ? (next as (c: T) => T)(current) : next;

/** The step with the page's state handling: function setters resolve against the current value. */
function renderStep(
  props: Partial<SecurityPolicyStepProps> & { initialPolicy?: AccessPolicy } = {},
  replies: Record<string, unknown> = {},
) {
  const bridge = installFakeBridge(replies);
  const selected = props.selectedTables ?? ['public.orders'];
  const state: { policy: AccessPolicy; config: McpConfig } = {
    policy: props.initialPolicy ?? emptyAccessPolicy(),
    config: syncPerTable(selected, emptyMcpConfig()),
  };
  function Host() {
    const [policy, setPolicy] = useState(state.policy);
    const [config, setConfig] = useState(state.config);
    state.policy = policy;
    state.config = config;
    return (
      <SecurityPolicyStep
        selectedTables={selected}
        availableTables={TABLES}
        apiType="rest"
        tableMode="tables"
        getPolicyFoundation={() => CommandClient.policyFoundation.get()}
        savePolicyFoundation={(v) => CommandClient.policyFoundation.save(v)}
        {...props}
        config={config}
        setConfig={(next) => setConfig((c) => resolve(next, c))}
        policy={policy}
        setPolicy={props.setPolicy ?? ((next) => setPolicy((p) => resolve(next, p)))}
        prefillPolicy={(next) => setPolicy((p) => resolve(next, p))}
      />
    );
  }
  render(
    <MemoryRouter>
      <Host />
    </MemoryRouter>,
  );
  const wire = () => accessPolicyToWire(state.policy, state.config.perTable, true);
  return { bridge, state, wire, user: userEvent.setup() };
}

const enableRules = (user: ReturnType<typeof userEvent.setup>) =>
  user.click(screen.getByRole('checkbox', { name: 'Enable ABAC' }));

async function choose(user: ReturnType<typeof userEvent.setup>, select: string, option: string) {
  await user.click(screen.getByRole('combobox', { name: select }));
  await user.click(await screen.findByRole('option', { name: option }));
}

describe('AccessRulesEditor in the step', () => {
  it('builds an admin rule from its template and sends it without the editor id', async () => {
    const { user, wire, state } = renderStep({ selectedTables: ['public.orders', 'sales.items'] });
    await enableRules(user);
    expect(screen.getByText(/No rules yet — every request is rejected/)).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Role = admin (full)' }));
    const card = within(screen.getByTestId('abac-rule-row'));
    for (const label of ['List / search', 'Read one', 'Create', 'Update', 'Delete']) {
      expect(card.getByRole('button', { name: label })).toHaveAttribute('aria-pressed', 'true');
    }
    expect(card.getByRole('combobox', { name: 'resource table' })).toHaveTextContent('orders');
    expect(card.getByRole('combobox', { name: 'condition operand 0' })).toHaveTextContent(
      'Caller role',
    );
    expect(card.getByRole('textbox', { name: 'condition value 0' })).toHaveValue('admin');
    expect(card.queryByTestId('abac-rule-no-conditions-warning')).toBeNull();
    await user.click(card.getByRole('button', { name: 'Delete' }));
    expect(wire()?.rules).toEqual([
      {
        effect: 'allow',
        action: ['search', 'read', 'insert', 'update'],
        resource: { table: ['orders'] },
        conditions: [{ attr: 'subject.role', op: '==', value: 'admin' }],
      },
    ]);
    expect(state.policy.rules[0].id).toMatch(/^[0-9a-f-]{36}$/);
    await choose(user, 'resource table', 'items');
    expect(state.policy.rules[0].resource).toEqual({ table: ['items'] });
  });

  it('warns about a rule without conditions until it is public or gets one', async () => {
    const { user, wire } = renderStep();
    await enableRules(user);
    await user.click(screen.getByRole('button', { name: /Add allow rule/ }));
    const warning = () => screen.queryByTestId('abac-rule-no-conditions-warning');
    expect(warning()).toHaveClass('text-destructive');
    expect(warning()).toHaveTextContent(
      "This rule has no conditions, so it allows every caller — including people who aren't signed in. Add a condition below, or mark it public on purpose.",
    );
    await user.click(
      screen.getByRole('checkbox', { name: 'this endpoint is intentionally public' }),
    );
    expect(warning()).not.toHaveClass('text-destructive');
    expect(wire()?.rules[0]).toMatchObject({ conditions: [], public: true });

    await user.click(screen.getByRole('button', { name: /Add condition/ }));
    expect(warning()).toBeNull();
    await user.type(screen.getByRole('textbox', { name: 'condition value 0' }), 'staff');
    expect(wire()?.rules[0]).not.toHaveProperty('public');
    expect(wire()?.rules[0].conditions).toEqual([
      { attr: 'subject.role', op: '==', value: 'staff' },
    ]);

    await user.click(screen.getByRole('button', { name: 'remove condition 0' }));
    expect(warning()).toBeInTheDocument();
    expect(wire()?.rules[0]).toMatchObject({ conditions: [], public: true });
  });

  it('stores list values for list operators while the typed text stays shown', async () => {
    const { user, state } = renderStep();
    await enableRules(user);
    await user.click(screen.getByRole('button', { name: 'Any signed-in user (read)' }));
    await choose(user, 'condition op 0', 'in');
    const value = screen.getByRole('textbox', { name: 'condition value 0' });
    await user.type(value, 'a, b,, c');
    expect(value).toHaveValue('a, b,, c');
    expect(state.policy.rules[0].conditions[0].value).toEqual(['a', 'b', 'c']);
    await user.tab();
    expect(value).toHaveValue('a, b, c');
  });

  it('org template keeps an existing claim mapping and operands follow the mappings', async () => {
    const { user, state } = renderStep({
      initialPolicy: {
        enabled: true,
        attributeSchema: [{ name: 'dept', claim: 'custom:dept' }],
        rules: [],
      },
    });
    await user.click(screen.getByRole('tab', { name: /Access Rules/ }));
    await user.click(screen.getByRole('button', { name: 'Org claim matches' }));
    expect(state.policy.attributeSchema).toEqual([{ name: 'dept', claim: 'custom:dept' }]);
    const operand = screen.getByRole('combobox', { name: 'condition operand 0' });
    expect(operand).toHaveTextContent('What to check');

    await user.type(screen.getByRole('textbox', { name: 'attribute name 0' }), '{Backspace>4}org');
    expect(operand).toHaveTextContent('Claim “org”');
    await user.click(screen.getByRole('button', { name: 'remove attribute 0' }));
    expect(operand).toHaveTextContent('What to check');
    expect(state.policy.rules[0].conditions[0].attr).toBe('subject.attrs.org');
  });
});

describe('SecurityPolicyStep', () => {
  it('opens the rules tab when switched on and returns to masking when switched off', async () => {
    const { user } = renderStep();
    const tab = (name: RegExp) => screen.getByRole('tab', { name });
    expect(tab(/Column Masking/)).toHaveAttribute('aria-selected', 'true');
    expect(tab(/Access Rules/)).toBeDisabled();
    await enableRules(user);
    expect(tab(/Access Rules/)).toHaveAttribute('aria-selected', 'true');
    await user.click(tab(/Distribution/));
    expect(screen.getByText(/baked into the generated API/)).toBeInTheDocument();
    await enableRules(user);
    expect(tab(/Column Masking/)).toHaveAttribute('aria-selected', 'true');
    expect(tab(/Distribution/)).toBeDisabled();
  });

  it.each([
    ['soap', 'tables', /Access rules are not available for SOAP APIs yet/],
    ['rest', 'query', /unavailable for custom-query data sources/],
  ] as const)('%s in %s mode offers no rules', async (apiType, tableMode, note) => {
    renderStep({
      apiType,
      tableMode,
      initialPolicy: { ...emptyAccessPolicy(), enabled: true },
    });
    expect(
      screen.getByText((_, el) => el?.tagName === 'P' && note.test(el.textContent ?? '')),
    ).toBeInTheDocument();
    const toggle = screen.getByRole('checkbox', { name: 'Enable ABAC' });
    expect(toggle).toBeDisabled();
    expect(toggle).not.toBeChecked();
  });

  it('prefills a policy that holds nothing from the workspace default, not as an edit', async () => {
    const mappings = [
      { name: 'org', claim: 'custom:org_id' },
      { name: 'dept', claim: 'custom:dept' },
    ];
    const edits: unknown[] = [];
    const { state, bridge } = renderStep(
      { setPolicy: (next) => edits.push(next) },
      { policy_foundation_get: { attributeSchema: mappings } },
    );
    await act(async () => {});
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['policy_foundation_get']);
    expect(state.policy.attributeSchema).toEqual(mappings);
    expect(state.policy.enabled).toBe(false);
    expect(edits).toEqual([]);
  });

  it('leaves a policy with rules of its own as it is', async () => {
    const rule = {
      id: 'r1',
      effect: 'allow' as const,
      action: ['list'],
      resource: { table: ['orders'] },
      conditions: [],
    };
    const initialPolicy = { ...emptyAccessPolicy(), rules: [rule] };
    const { state, bridge } = renderStep(
      { initialPolicy },
      { policy_foundation_get: { attributeSchema: [{ name: 'org', claim: 'c' }] } },
    );
    await act(async () => {});
    expect(bridge.calls).toEqual([]);
    expect(state.policy).toEqual(initialPolicy);
  });

  it('keeps rows added before the default arrives', async () => {
    let answer: (v: unknown) => void = () => {};
    const pending = new Promise((r) => (answer = r));
    const { user, state } = renderStep(
      { initialPolicy: { ...emptyAccessPolicy(), enabled: true } },
      { policy_foundation_get: () => pending },
    );
    await user.click(screen.getByRole('tab', { name: /Access Rules/ }));
    await user.click(screen.getByRole('button', { name: /Add claim mapping/ }));
    await act(async () => answer({ attributeSchema: [{ name: 'org', claim: 'c' }] }));
    expect(state.policy.attributeSchema).toEqual([{ name: '', claim: '' }]);
  });

  it('saves only complete mappings as the workspace default and reports the outcome', async () => {
    let fail = false;
    const { user, bridge } = renderStep(
      {
        initialPolicy: {
          enabled: true,
          attributeSchema: [
            { name: 'org', claim: 'custom:org_id' },
            { name: 'dept', claim: '  ' },
          ],
          rules: [],
        },
      },
      {
        policy_foundation_put: () => {
          if (fail) throw '{"code":"cloud.unreachable"}';
          return { ok: true };
        },
      },
    );
    await user.click(screen.getByRole('button', { name: 'Save as workspace default' }));
    expect(await screen.findByText('Saved')).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.cmd === 'policy_foundation_put')?.args).toEqual({
      attributeSchema: [{ name: 'org', claim: 'custom:org_id' }],
    });
    fail = true;
    await user.click(screen.getByRole('button', { name: 'Save as workspace default' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Save failed');
    expect(screen.queryByText('Saved')).toBeNull();
  });

  it('gRPC masks only non-numeric columns, explaining why', async () => {
    const { user, state } = renderStep({ apiType: 'grpc' });
    await user.click(screen.getByRole('button', { name: 'Select all' }));
    expect(state.config.perTable[0].maskedColumns).toEqual(['email']);
    const id = screen.getByRole('checkbox', { name: 'mask id' });
    expect(id).toBeDisabled();
    expect(id.closest('label')).toHaveAttribute(
      'title',
      'gRPC cannot mask id (integer) — the mask value is text and this field is numeric in the generated proto, so generation would be rejected',
    );
    expect(screen.getByRole('checkbox', { name: 'mask total' })).toBeDisabled();
    expect(screen.queryByRole('checkbox', { name: 'omit email' })).toBeNull();
  });

  it('warns that masks without an allow rule deny every request', async () => {
    const { user, wire } = renderStep();
    await user.click(screen.getByRole('checkbox', { name: 'mask email' }));
    expect(screen.queryByTestId('abac-masks-no-rule-warning')).toBeNull();
    await enableRules(user);
    expect(screen.getByTestId('abac-masks-no-rule-warning')).toBeInTheDocument();
    expect(wire()?.masks_by_table).toEqual({ orders: ['email'] });
    await user.click(screen.getByRole('button', { name: /Add allow rule/ }));
    expect(screen.queryByTestId('abac-masks-no-rule-warning')).toBeNull();
  });

  it('MCP: mutation policy, omissions and a checked database role', async () => {
    const { user, state } = renderStep({ apiType: 'mcp' });
    await user.click(screen.getByRole('radio', { name: 'Read Write' }));
    await user.click(screen.getByRole('checkbox', { name: 'omit total' }));
    await user.click(screen.getByRole('checkbox', { name: 'mask email' }));
    expect(screen.getByText(/will omit the/)).toHaveTextContent('custom_sql');
    expect(state.config.perTable[0]).toMatchObject({
      mutationPolicy: 'read_write',
      omittedColumns: ['total'],
      maskedColumns: ['email'],
    });
    const role = screen.getByRole('textbox', { name: 'Connect to DB as role (optional)' });
    await user.type(role, '1analyst');
    expect(screen.getByRole('alert')).toHaveTextContent('Invalid identifier');
    expect(role).toHaveAttribute('aria-invalid', 'true');
    await user.clear(role);
    await user.type(role, ' analyst ');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(state.config.dbRole).toBe(' analyst ');
    await user.click(screen.getByRole('checkbox', { name: 'Enable audit log (recommended on)' }));
    expect(state.config.enableAudit).toBe(false);
  });
});
