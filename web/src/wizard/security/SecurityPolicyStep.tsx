import { ShieldCheck, Ship, TriangleAlert } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  Alert,
  AlertDescription,
  Button,
  Card,
  CardContent,
  Checkbox,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '../../ui';
import type { AvailableTable } from '../availableTable';
import type { FieldMappingByTable } from '../fieldMapping/fieldMapping';
import type { MappingConflict } from '../fieldMapping/mappingConflicts';
import { UngeneratableEntries } from '../fieldMapping/UngeneratableEntries';
import type { TableMode } from '../wizardState';
import { supportsAccessRules, type AccessPolicy, type ClaimMapping } from './accessPolicy';
import { AccessRulesEditor, type PolicySetter } from './AccessRulesEditor';
import { MaskingTab, type ConfigSetter } from './MaskingTab';
import type { McpConfig } from './mcpConfig';

export interface SecurityPolicyStepProps {
  selectedTables: readonly string[];
  availableTables: readonly AvailableTable[];
  apiType: string | null;
  tableMode: TableMode;
  config: McpConfig;
  setConfig: ConfigSetter;
  policy: AccessPolicy;
  setPolicy: PolicySetter;
  /** Applies the workspace default, which is no edit of the user's; `setPolicy` when absent. */
  prefillPolicy?: PolicySetter;
  getPolicyFoundation?: () => Promise<unknown>;
  /** Field-mapping entries the generator refuses (masks among the reasons) and their removal. */
  mappingConflicts?: readonly MappingConflict[];
  fieldMappingByTable?: FieldMappingByTable;
  onRemoveMappingEntry?: (conflict: MappingConflict) => void;
  savePolicyFoundation?: (value: { attributeSchema: ClaimMapping[] }) => Promise<unknown>;
}

type Tab = 'rules' | 'masking' | 'distribution';
type SaveStatus = 'idle' | 'saving' | 'saved' | 'failed';

const isMapping = (v: unknown): v is ClaimMapping =>
  typeof v === 'object' &&
  v !== null &&
  typeof (v as ClaimMapping).name === 'string' &&
  typeof (v as ClaimMapping).claim === 'string';

/** The workspace default's claim mappings, or none when it holds no usable list. */
function foundationMappings(answer: unknown): ClaimMapping[] {
  const list = (answer as { attributeSchema?: unknown } | null)?.attributeSchema;
  return Array.isArray(list) ? list.filter(isMapping) : [];
}

const complete = (m: ClaimMapping) => m.name.trim() !== '' && m.claim.trim() !== '';

/** Step 5: who may call the API (access rules) and which columns stay hidden. */
export function SecurityPolicyStep(p: SecurityPolicyStepProps) {
  const [tab, setTab] = useState<Tab>('masking');
  const [saveStatus, setSaveStatus] = useState<SaveStatus>('idle');
  const available = p.tableMode !== 'query' && supportsAccessRules(p.apiType);
  const on = p.policy.enabled && available;

  usePrefillFromWorkspace(p.policy, p.prefillPolicy ?? p.setPolicy, p.getPolicyFoundation);

  const toggleRules = (checked: boolean) => {
    if (!available) return;
    p.setPolicy((current) => ({ ...current, enabled: checked }));
    if (checked) setTab('rules');
    else if (tab !== 'masking') setTab('masking');
  };
  const save = async () => {
    if (!p.savePolicyFoundation) return;
    setSaveStatus('saving');
    try {
      await p.savePolicyFoundation({ attributeSchema: p.policy.attributeSchema.filter(complete) });
      setSaveStatus('saved');
    } catch {
      setSaveStatus('failed');
    }
  };
  const masksWithoutRule =
    on && p.policy.rules.length === 0 && p.config.perTable.some((e) => e.maskedColumns.length > 0);
  const typeName = (p.apiType ?? '').toUpperCase();

  return (
    <div className="space-y-4" data-testid="security-policy-step">
      <div>
        <h2 className="flex items-center gap-2 text-xl font-semibold">
          <ShieldCheck className="h-5 w-5" /> Security &amp; Policy
        </h2>
        <p className="text-sm text-muted-foreground">
          Decide who can call your API and which columns stay hidden. Leave access rules off for an
          open API (default).
        </p>
      </div>

      <Card>
        <CardContent className="space-y-2 p-4">
          <div className={`flex items-center gap-2 ${available ? '' : 'opacity-50'}`}>
            <Checkbox
              id="enable-abac"
              aria-label="Enable ABAC"
              disabled={!available}
              checked={on}
              onCheckedChange={(c) => toggleRules(c === true)}
            />
            <label htmlFor="enable-abac" className="font-medium">
              Require signed-in callers with access rules
            </label>
          </div>
          <p className="text-sm text-muted-foreground">
            Like a policy engine (OPA/Cedar style): you write <strong>allow</strong> rules from
            login-token claims (AWS, GCP, Azure, Auth0…). Everything else is denied.
          </p>
          {p.tableMode === 'query' ? (
            <p className="text-sm text-muted-foreground">
              Access rules are unavailable for custom-query data sources — they need a known
              table/column schema. Switch to table selection to author a policy.
            </p>
          ) : (
            !available && (
              <p className="text-sm text-muted-foreground">
                Access rules are not available for <strong>{typeName}</strong> APIs yet — generated{' '}
                {typeName} artifacts carry no enforcement, so a policy here would be rejected at
                generation. REST, MCP, GraphQL and gRPC all support access rules. Choose one of
                those to author a policy.
              </p>
            )
          )}
        </CardContent>
      </Card>

      {on && (
        <>
          <div className="grid gap-2 md:grid-cols-3">
            {[
              ['1', 'Map login claims', 'Tell us which token fields matter (org, role, dept…).'],
              [
                '2',
                'Write allow rules',
                'Who can list / read / create / update / delete which tables.',
              ],
              [
                '3',
                'Hide sensitive columns',
                'Optional masks — only apply after a caller is allowed in.',
              ],
            ].map(([n, title, text]) => (
              <div key={n} className="rounded-md border p-3 text-sm">
                <p className="font-medium">
                  <span className="mr-2 rounded-full bg-muted px-2">{n}</span>
                  {title}
                </p>
                <p className="text-muted-foreground">{text}</p>
              </div>
            ))}
          </div>
          <p className="text-sm text-muted-foreground">
            Start in <strong>Access Rules</strong> (steps 1–2). Use <strong>Column Masking</strong>{' '}
            only to hide fields from callers who are already allowed — masks never grant access by
            themselves.
          </p>
        </>
      )}

      {masksWithoutRule && (
        <Alert variant="destructive" data-testid="abac-masks-no-rule-warning">
          <TriangleAlert className="h-4 w-4" />
          <AlertDescription>
            You&apos;ve set column masks but <strong>no allow rule</strong> — every request is
            currently denied (<code>403</code>) and masks never run. Add an allow rule in{' '}
            <strong>Access Rules</strong>.
          </AlertDescription>
        </Alert>
      )}

      {on && p.savePolicyFoundation && (
        <div className="flex flex-wrap items-center justify-between gap-2 rounded-md border p-3 text-sm">
          <div>
            <p className="font-medium">Save claim mappings as workspace default</p>
            <p className="text-muted-foreground">
              Reuse the same login-claim → attribute map on future APIs. Rules and masks stay
              per-API.
            </p>
          </div>
          <div className="flex items-center gap-2">
            {saveStatus === 'saved' && <span className="text-green-600">Saved</span>}
            {saveStatus === 'failed' && (
              <span role="alert" className="text-destructive">
                Save failed
              </span>
            )}
            <Button
              variant="outline"
              size="sm"
              disabled={saveStatus === 'saving'}
              onClick={() => void save()}
            >
              {saveStatus === 'saving' ? 'Saving…' : 'Save as workspace default'}
            </Button>
          </div>
        </div>
      )}

      <Tabs value={tab} onValueChange={(v) => setTab(v as Tab)}>
        <TabsList className="h-auto">
          {(
            [
              ['rules', 'Access Rules', 'Claims + who is allowed', !on],
              ['masking', 'Column Masking', 'Hide columns in responses', false],
              ['distribution', 'Distribution', 'How policy ships with the API', !on],
            ] as const
          ).map(([value, title, sub, disabled]) => (
            <TabsTrigger key={value} value={value} disabled={disabled} className="flex-col">
              <span>{title}</span>
              <span className="text-xs font-normal text-muted-foreground">{sub}</span>
            </TabsTrigger>
          ))}
        </TabsList>
        <TabsContent value="rules" className="space-y-4">
          <p className="text-sm text-muted-foreground">
            Same idea as OPA or Cedar: <strong>deny by default</strong>, then write simple{' '}
            <strong>allow</strong> rules from the caller&apos;s login token. Two steps — map claims,
            then say who can do what.
          </p>
          <AccessRulesEditor
            policy={p.policy}
            setPolicy={p.setPolicy}
            selectedTables={p.selectedTables}
          />
        </TabsContent>
        <TabsContent value="masking" className="space-y-4">
          {p.onRemoveMappingEntry && (
            <UngeneratableEntries
              conflicts={p.mappingConflicts ?? []}
              fieldMappingByTable={p.fieldMappingByTable ?? {}}
              onRemove={p.onRemoveMappingEntry}
            />
          )}
          <MaskingTab
            apiType={p.apiType}
            availableTables={p.availableTables}
            config={p.config}
            setConfig={p.setConfig}
          />
        </TabsContent>
        <TabsContent value="distribution" className="space-y-2 text-sm">
          <h3 className="flex items-center gap-2 font-semibold">
            <Ship className="h-4 w-4" /> How policy ships
          </h3>
          <p>
            Your rules are <em>baked into the generated API</em> — no separate policy server to run.
            Callers are checked when the API starts.
          </p>
          <p>
            To change who can access what later, update the rules here and regenerate. Live push of
            policy without redeploy is planned.
          </p>
        </TabsContent>
      </Tabs>
    </div>
  );
}

const holdsNothing = (policy: AccessPolicy) =>
  policy.attributeSchema.length === 0 && policy.rules.length === 0;

/**
 * Fills the claim mappings of a policy that holds nothing yet from the workspace default, once
 * per showing of the step; rows the user added meanwhile win, and an answer after the step was
 * left is dropped.
 */
function usePrefillFromWorkspace(
  policy: AccessPolicy,
  setPolicy: PolicySetter,
  get: (() => Promise<unknown>) | undefined,
) {
  const asked = useRef(false);
  const shown = useRef(false);
  const latestSetPolicy = useRef(setPolicy);
  useEffect(() => {
    latestSetPolicy.current = setPolicy;
  }, [setPolicy]);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  const empty = holdsNothing(policy);
  useEffect(() => {
    if (asked.current) return;
    asked.current = true;
    if (!get || !empty) return;
    get().then(
      (answer) => {
        const list = foundationMappings(answer);
        if (!shown.current || list.length === 0) return;
        latestSetPolicy.current((current) =>
          holdsNothing(current) ? { ...current, attributeSchema: list } : current,
        );
      },
      () => {},
    );
  }, [get, empty]);
}
