import { Plus, Trash2, TriangleAlert } from 'lucide-react';
import { Button, Checkbox, DraftInput, Input, OptionSelect } from '../../ui';
import { joinClasses } from '../../ui/joinClasses';
import { tablePart } from '../availableTable';
import {
  ACTIONS,
  applyTemplate,
  conditionText,
  conditionValue,
  hasNoConditions,
  isListOperator,
  newAccessRule,
  OPERATORS,
  operandLabel,
  ruleOperands,
  type AccessPolicy,
  type AccessRule,
  type RuleCondition,
  type TemplateId,
} from './accessPolicy';

export type PolicySetter = (next: AccessPolicy | ((current: AccessPolicy) => AccessPolicy)) => void;

export interface AccessRulesEditorProps {
  policy: AccessPolicy;
  setPolicy: PolicySetter;
  selectedTables: readonly string[];
}

const TEMPLATES: { id: TemplateId; label: string; more?: string }[] = [
  { id: 'signed_in', label: 'Any signed-in user (read)' },
  { id: 'role_admin', label: 'Role = admin (full)', more: '+ Admin template' },
  { id: 'org_match', label: 'Org claim matches', more: '+ Org template' },
];

const MAPPING_FIELDS = [
  { key: 'name', label: 'Short name (in rules)', placeholder: 'org' },
  { key: 'claim', label: 'Token claim', placeholder: 'custom:org_id' },
] as const;

const uniqueTables = (selected: readonly string[]) => [...new Set(selected.map(tablePart))];

/** Edits the claim mappings and the allow rules of an access policy. */
export function AccessRulesEditor({ policy, setPolicy, selectedTables }: AccessRulesEditorProps) {
  const tables = uniqueTables(selectedTables);
  const operands = ruleOperands(policy);

  const editRules = (change: (rules: AccessRule[], current: AccessPolicy) => AccessRule[]) =>
    setPolicy((p) => ({ ...p, rules: change(p.rules, p) }));
  const editRule = (id: string, change: (r: AccessRule, current: AccessPolicy) => AccessRule) =>
    editRules((rules, p) => rules.map((r) => (r.id === id ? change(r, p) : r)));
  const editMappings = (
    change: (m: AccessPolicy['attributeSchema']) => AccessPolicy['attributeSchema'],
  ) => setPolicy((p) => ({ ...p, attributeSchema: change(p.attributeSchema) }));
  const template = (id: TemplateId) => setPolicy((p) => applyTemplate(p, id, tables));

  return (
    <div className="space-y-6">
      <section className="space-y-3">
        <p className="text-xs font-semibold uppercase text-muted-foreground">Step 1</p>
        <h3 className="font-semibold">Map login claims</h3>
        <p className="text-sm text-muted-foreground">
          When someone calls the API, their IdP sends a token (AWS Cognito, Google, Azure AD,
          Auth0…). Pick the fields you care about and give each a short name for rules. Example: use{' '}
          <code>org</code> from claim <code>custom:org_id</code>.
        </p>
        {policy.attributeSchema.map((m, i) => (
          <div key={i} className="flex items-end gap-2">
            {MAPPING_FIELDS.map((f) => (
              <label key={f.key} className="flex-1 space-y-1 text-xs">
                <span>{f.label}</span>
                <Input
                  placeholder={f.placeholder}
                  aria-label={`attribute ${f.key} ${i}`}
                  value={m[f.key]}
                  onChange={(e) => {
                    const text = e.target.value;
                    editMappings((list) =>
                      list.map((x, j) => (j === i ? { ...x, [f.key]: text } : x)),
                    );
                  }}
                />
              </label>
            ))}
            <RemoveButton
              label={`remove attribute ${i}`}
              onClick={() => editMappings((list) => list.filter((_, j) => j !== i))}
            />
          </div>
        ))}
        <Button
          variant="outline"
          size="sm"
          onClick={() => editMappings((list) => [...list, { name: '', claim: '' }])}
        >
          <Plus /> Add claim mapping
        </Button>
      </section>

      <section className="space-y-3">
        <p className="text-xs font-semibold uppercase text-muted-foreground">Step 2</p>
        <h3 className="font-semibold">Who is allowed?</h3>
        <p className="text-sm text-muted-foreground">
          Write <strong>allow</strong> rules in plain English shape:{' '}
          <em>Allow these actions on this table when …</em>. If nothing matches, the call is denied
          (<code>403</code>) — same deny-default model as OPA.
        </p>
        {policy.rules.length === 0 ? (
          <div className="space-y-2 rounded-md border border-dashed p-4 text-sm">
            <p>
              No rules yet — every request is rejected until you add one. Start from a template:
            </p>
            <div className="flex flex-wrap gap-2">
              {TEMPLATES.map((t) => (
                <Button key={t.id} variant="outline" size="sm" onClick={() => template(t.id)}>
                  {t.label}
                </Button>
              ))}
            </div>
          </div>
        ) : (
          policy.rules.map((rule) => (
            <RuleCard
              key={rule.id}
              rule={rule}
              tables={tables}
              operands={operands}
              onEdit={(change) => editRule(rule.id, change)}
              onRemove={() => editRules((rules) => rules.filter((r) => r.id !== rule.id))}
            />
          ))
        )}
        <div className="flex flex-wrap gap-2">
          <Button
            variant="outline"
            size="sm"
            onClick={() => editRules((rules) => [...rules, newAccessRule(tables[0])])}
          >
            <Plus /> Add allow rule
          </Button>
          {policy.rules.length > 0 &&
            TEMPLATES.filter((t) => t.more).map((t) => (
              <Button key={t.id} variant="ghost" size="sm" onClick={() => template(t.id)}>
                {t.more}
              </Button>
            ))}
        </div>
      </section>
    </div>
  );
}

interface RuleCardProps {
  rule: AccessRule;
  tables: string[];
  operands: string[];
  onEdit: (change: (r: AccessRule, current: AccessPolicy) => AccessRule) => void;
  onRemove: () => void;
}

function RuleCard({ rule, tables, operands, onEdit, onRemove }: RuleCardProps) {
  const editCondition = (index: number, fields: Partial<RuleCondition>) =>
    onEdit((r, current) => {
      if (fields.attr !== undefined && !ruleOperands(current).includes(fields.attr)) return r;
      return {
        ...r,
        conditions: r.conditions.map((c, i) => (i === index ? { ...c, ...fields } : c)),
      };
    });
  const toggleAction = (action: string) =>
    onEdit((r) => ({
      ...r,
      action: r.action.includes(action)
        ? r.action.filter((a) => a !== action)
        : [...r.action, action],
    }));
  const publicId = `public-${rule.id}`;
  const firstTable = rule.resource.table[0];

  return (
    <div className="space-y-3 rounded-md border p-4" data-testid="abac-rule-row">
      <div className="flex items-center justify-between">
        <p className="font-medium">Allow when…</p>
        <RemoveButton label="remove rule" onClick={onRemove} />
      </div>
      {hasNoConditions(rule) && (
        <div
          data-testid="abac-rule-no-conditions-warning"
          className={joinClasses(
            'space-y-2 rounded-md border p-3 text-sm',
            rule.public ? 'text-muted-foreground' : 'border-destructive/50 text-destructive',
          )}
        >
          <p className="flex gap-2">
            <TriangleAlert className="h-4 w-4 shrink-0" aria-hidden />
            <span>
              This rule has <strong>no conditions</strong>, so it allows{' '}
              <strong>every caller — including people who aren&apos;t signed in</strong>. Add a
              condition below, or mark it public on purpose.
            </span>
          </p>
          <div className="flex items-center gap-2 text-foreground">
            <Checkbox
              id={publicId}
              aria-label="this endpoint is intentionally public"
              checked={rule.public === true}
              onCheckedChange={(checked) =>
                onEdit((r) => {
                  const next = { ...r };
                  if (checked === true) next.public = true;
                  else delete next.public;
                  return next;
                })
              }
            />
            <label htmlFor={publicId}>
              This endpoint is <strong>intentionally public</strong> — no sign-in required.
            </label>
          </div>
        </div>
      )}
      <div className="space-y-1">
        <p className="text-xs font-medium">Allow these actions</p>
        <div className="flex flex-wrap gap-1">
          {ACTIONS.map((a) => {
            const on = rule.action.includes(a.value);
            return (
              <Button
                key={a.value}
                size="sm"
                variant={on ? 'default' : 'outline'}
                aria-pressed={on}
                onClick={() => toggleAction(a.value)}
              >
                {a.label}
              </Button>
            );
          })}
        </div>
      </div>
      <div className="space-y-1">
        <p className="text-xs font-medium">On table</p>
        <OptionSelect
          label="resource table"
          className="w-64"
          placeholder="Select table"
          value={firstTable !== undefined && tables.includes(firstTable) ? firstTable : ''}
          options={tables.map((t) => ({ value: t, label: t }))}
          onChange={(t) => onEdit((r) => ({ ...r, resource: { table: [t] } }))}
        />
      </div>
      <div className="space-y-2">
        <p className="text-xs font-medium">Only if (all must match)</p>
        {rule.conditions.map((c, i) => (
          <div key={i} className="flex flex-wrap items-center gap-2">
            <OptionSelect
              label={`condition operand ${i}`}
              className="w-48"
              placeholder="What to check"
              value={c.attr}
              options={operands.map((o) => ({ value: o, label: operandLabel(o) }))}
              onChange={(attr) => editCondition(i, { attr })}
            />
            <OptionSelect
              label={`condition op ${i}`}
              className="w-36"
              value={c.op}
              options={OPERATORS}
              onChange={(op) => editCondition(i, { op })}
            />
            <DraftInput
              className="h-9 w-48"
              aria-label={`condition value ${i}`}
              placeholder={isListOperator(c.op) ? 'a, b, c' : 'value'}
              value={conditionText(c.value)}
              onText={(text) => editCondition(i, { value: conditionValue(c.op, text) })}
            />
            <RemoveButton
              label={`remove condition ${i}`}
              onClick={() =>
                onEdit((r) => ({ ...r, conditions: r.conditions.filter((_, j) => j !== i) }))
              }
            />
          </div>
        ))}
        <Button
          variant="outline"
          size="sm"
          onClick={() =>
            onEdit((r, current) => ({
              ...r,
              conditions: [
                ...r.conditions,
                { attr: ruleOperands(current)[0], op: '==', value: '' },
              ],
            }))
          }
        >
          <Plus /> Add condition
        </Button>
      </div>
    </div>
  );
}

function RemoveButton({ label, onClick }: { label: string; onClick: () => void }) {
  return (
    <Button variant="ghost" size="icon" aria-label={label} onClick={onClick}>
      <Trash2 />
    </Button>
  );
}
