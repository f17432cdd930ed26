import { tablePart } from '../availableTable';

export interface ClaimMapping {
  name: string;
  claim: string;
}

export interface RuleCondition {
  attr: string;
  op: string;
  value: string | string[];
}

export interface AccessRule {
  id: string;
  effect: 'allow';
  action: string[];
  resource: { table: string[] };
  conditions: RuleCondition[];
  public?: boolean;
}

export interface AccessPolicy {
  enabled: boolean;
  attributeSchema: ClaimMapping[];
  rules: AccessRule[];
}

export const emptyAccessPolicy = (): AccessPolicy => ({
  enabled: false,
  attributeSchema: [],
  rules: [],
});

export const ACTIONS = [
  { value: 'search', label: 'List / search' },
  { value: 'read', label: 'Read one' },
  { value: 'insert', label: 'Create' },
  { value: 'update', label: 'Update' },
  { value: 'delete', label: 'Delete' },
] as const;

export const OPERATORS = [
  { value: '==', label: 'equals' },
  { value: '!=', label: 'not equals' },
  { value: 'in', label: 'in' },
  { value: 'not_in', label: 'not in' },
] as const;

export const isListOperator = (op: string) => op === 'in' || op === 'not_in';

const ATTR_PREFIX = 'subject.attrs.';

export function ruleOperands(policy: AccessPolicy): string[] {
  const names = policy.attributeSchema.map((m) => m.name.trim()).filter((n) => n !== '');
  return ['subject.role', 'action', ...names.map((n) => ATTR_PREFIX + n)];
}

export function operandLabel(operand: string): string {
  if (operand === 'subject.role') return 'Caller role';
  if (operand === 'action') return 'API action';
  if (operand.startsWith(ATTR_PREFIX)) return `Claim “${operand.slice(ATTR_PREFIX.length)}”`;
  return operand;
}

const realConditions = (rule: AccessRule) => rule.conditions.filter((c) => c.attr.trim() !== '');

export const hasNoConditions = (rule: AccessRule) => realConditions(rule).length === 0;

export function newAccessRule(table?: string): AccessRule {
  return {
    id: crypto.randomUUID(),
    effect: 'allow',
    action: ['search', 'read'],
    resource: { table: table === undefined ? [] : [table] },
    conditions: [],
  };
}

export type TemplateId = 'signed_in' | 'role_admin' | 'org_match';

/** The policy with one more rule made from a template for the first of the given tables. */
export function applyTemplate(
  policy: AccessPolicy,
  template: TemplateId,
  tables: readonly string[],
): AccessPolicy {
  const rule = newAccessRule(tables[0]);
  let attributeSchema = policy.attributeSchema;
  if (template === 'signed_in') {
    rule.conditions = [{ attr: 'subject.role', op: '!=', value: '' }];
  } else if (template === 'role_admin') {
    rule.action = ACTIONS.map((a) => a.value);
    rule.conditions = [{ attr: 'subject.role', op: '==', value: 'admin' }];
  } else {
    const hasOrg = attributeSchema.some((m) => m.name.trim() === 'org');
    const hasClaim = attributeSchema.some((m) => m.claim.trim() !== '');
    if (!hasOrg && !hasClaim) {
      attributeSchema = [...attributeSchema, { name: 'org', claim: 'custom:org_id' }];
    }
    rule.conditions = [{ attr: `${ATTR_PREFIX}org`, op: '==', value: 'acme' }];
  }
  return { ...policy, attributeSchema, rules: [...policy.rules, rule] };
}

/** The value a condition stores for what was typed: a list for the list operators. */
export const conditionValue = (op: string, text: string): string | string[] =>
  isListOperator(op)
    ? text
        .split(',')
        .map((s) => s.trim())
        .filter((s) => s !== '')
    : text;

export const conditionText = (value: string | string[]) =>
  Array.isArray(value) ? value.join(', ') : value;

/**
 * Rules kept in step with the table selection: table lists lose deselected tables and a rule
 * left with none goes; a rule without tables stays. The same policy when nothing changed.
 */
export function pruneRulesToSelection(
  policy: AccessPolicy,
  selectedTables: readonly string[],
): AccessPolicy {
  const selected = new Set(selectedTables.map(tablePart));
  let changed = false;
  const rules: AccessRule[] = [];
  for (const rule of policy.rules) {
    const tables = rule.resource?.table ?? [];
    const kept = tables.filter((t) => selected.has(t));
    if (kept.length === tables.length) rules.push(rule);
    else {
      changed = true;
      if (kept.length > 0) rules.push({ ...rule, resource: { ...rule.resource, table: kept } });
    }
  }
  return changed ? { ...policy, rules } : policy;
}

export type WireRule = Omit<AccessRule, 'id'>;

export function ruleToWire(rule: AccessRule): WireRule {
  const conditions = realConditions(rule);
  const wire: Partial<AccessRule> = { ...rule, conditions };
  delete wire.id;
  if (conditions.length > 0) delete wire.public;
  return wire as WireRule;
}

export interface WirePolicy {
  attribute_schema: ClaimMapping[];
  rules: WireRule[];
  masks_by_table: Record<string, string[]>;
}

/** Whether the generator enforces access rules for the API type; an unchosen type counts. */
export const supportsAccessRules = (apiType: string | null | undefined) =>
  !apiType || ['rest', 'mcp', 'graphql', 'grpc'].includes(apiType.toLowerCase());

export function accessPolicyToWire(
  policy: AccessPolicy,
  perTable: readonly { table: string; maskedColumns: string[] }[],
  active: boolean,
): WirePolicy | undefined {
  if (!active) return undefined;
  return {
    attribute_schema: policy.attributeSchema,
    rules: policy.rules.map(ruleToWire),
    masks_by_table: Object.fromEntries(
      perTable.filter((e) => e.maskedColumns.length > 0).map((e) => [e.table, e.maskedColumns]),
    ),
  };
}

/** Access rules go to generation only for an enabled policy over a table selection. */
export const accessRulesActive = (
  policy: AccessPolicy,
  tableMode: string,
  apiType: string | null | undefined,
) => policy.enabled && tableMode === 'tables' && supportsAccessRules(apiType);
