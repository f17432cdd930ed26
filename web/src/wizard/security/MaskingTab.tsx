import { Link } from 'react-router-dom';
import {
  Button,
  Card,
  CardContent,
  CardHeader,
  CardTitle,
  Checkbox,
  Input,
  Label,
  RadioGroup,
  RadioGroupItem,
} from '../../ui';
import type { AvailableTable } from '../availableTable';
import {
  canMask,
  entryColumns,
  isValidDbRole,
  MUTATION_POLICIES,
  mutationPolicyLabel,
  patchTable,
  type EntryColumn,
  type McpConfig,
  type McpTableConfig,
} from './mcpConfig';

export type ConfigSetter = (next: McpConfig | ((current: McpConfig) => McpConfig)) => void;

export interface MaskingTabProps {
  apiType: string | null;
  availableTables: readonly AvailableTable[];
  config: McpConfig;
  setConfig: ConfigSetter;
}

const toggled = (list: string[], item: string, on: boolean) =>
  on ? (list.includes(item) ? list : [...list, item]) : list.filter((x) => x !== item);

/** Per-table masks, and for MCP the mutation policies, omissions and runtime options. */
export function MaskingTab({ apiType, availableTables, config, setConfig }: MaskingTabProps) {
  const mcp = apiType === 'mcp';
  const patch = (table: string, fields: Partial<McpTableConfig>) =>
    setConfig((c) => patchTable(c, table, fields));
  const anyMasked = config.perTable.some((e) => e.maskedColumns.length > 0);
  return (
    <div className="space-y-4">
      <p className="text-sm text-muted-foreground">
        Choose which columns to hide (mask) from API responses
        {mcp && ', and set mutation policy for MCP tools'}.
      </p>
      {mcp && anyMasked && (
        <p className="rounded-md border p-3 text-sm">
          A masked column is configured, so the generated MCP bundle will omit the{' '}
          <code>custom_sql</code> tool — an arbitrary-SQL escape hatch could expose masked data.
          Typed table tools remain available.
        </p>
      )}
      {config.perTable.length === 0 ? (
        <p className="text-sm text-muted-foreground">
          No tables selected. Choose tables in the previous step to configure masking.
        </p>
      ) : (
        config.perTable.map((entry, i) => (
          <TableMaskCard
            key={`${entry.schema ?? ''}.${entry.table}.${i}`}
            entry={entry}
            columns={entryColumns(entry, availableTables)}
            apiType={apiType}
            onPatch={(fields) => patch(entry.table, fields)}
          />
        ))
      )}
      {mcp && <RuntimeBlock config={config} setConfig={setConfig} />}
    </div>
  );
}

function TableMaskCard(p: {
  entry: McpTableConfig;
  columns: EntryColumn[];
  apiType: string | null;
  onPatch: (fields: Partial<McpTableConfig>) => void;
}) {
  const { entry, columns, apiType } = p;
  const title = entry.schema ? `${entry.schema}.${entry.table}` : entry.table;
  const mcp = apiType === 'mcp';
  return (
    <Card aria-label={title} role="group">
      <CardHeader className="pb-2">
        <CardTitle className="font-mono text-base">{title}</CardTitle>
      </CardHeader>
      <CardContent className="space-y-3 text-sm">
        {mcp && (
          <div className="space-y-1">
            <p className="text-xs font-medium">Mutation policy</p>
            <RadioGroup
              className="flex gap-4"
              aria-label={`mutation policy ${entry.table}`}
              value={entry.mutationPolicy}
              onValueChange={(v) =>
                p.onPatch({ mutationPolicy: v as McpTableConfig['mutationPolicy'] })
              }
            >
              {MUTATION_POLICIES.map((policy) => (
                <label key={policy} className="flex items-center gap-1">
                  <RadioGroupItem value={policy} />
                  {mutationPolicyLabel(policy)}
                </label>
              ))}
            </RadioGroup>
          </div>
        )}
        <div className="flex items-center justify-between">
          <p className="text-xs font-medium">Column visibility</p>
          {columns.length > 0 && (
            <div className="flex gap-1">
              <Button
                variant="ghost"
                size="sm"
                onClick={() =>
                  p.onPatch({
                    maskedColumns: columns.filter((c) => canMask(apiType, c)).map((c) => c.name),
                  })
                }
              >
                Select all
              </Button>
              <Button variant="ghost" size="sm" onClick={() => p.onPatch({ maskedColumns: [] })}>
                Deselect all
              </Button>
            </div>
          )}
        </div>
        {columns.length === 0 ? (
          <p className="text-muted-foreground">No columns available for this table.</p>
        ) : (
          <ul className="divide-y">
            {columns.map((c) => {
              const maskable = canMask(apiType, c);
              const tip = maskable
                ? undefined
                : `gRPC cannot mask ${c.name} (${c.type}) — the mask value is text and this field is numeric in the generated proto, so generation would be rejected`;
              return (
                <li key={c.name} className="flex items-center gap-4 py-1">
                  <span
                    className={`flex-1 font-mono ${maskable ? '' : 'line-through'}`}
                    title={tip}
                  >
                    {c.name}
                  </span>
                  <label className="flex items-center gap-1" title={tip}>
                    <Checkbox
                      aria-label={`mask ${c.name}`}
                      disabled={!maskable}
                      checked={maskable && entry.maskedColumns.includes(c.name)}
                      onCheckedChange={(on) =>
                        p.onPatch({
                          maskedColumns: toggled(entry.maskedColumns, c.name, on === true),
                        })
                      }
                    />
                    mask
                  </label>
                  {mcp && (
                    <label className="flex items-center gap-1">
                      <Checkbox
                        aria-label={`omit ${c.name}`}
                        checked={entry.omittedColumns.includes(c.name)}
                        onCheckedChange={(on) =>
                          p.onPatch({
                            omittedColumns: toggled(entry.omittedColumns, c.name, on === true),
                          })
                        }
                      />
                      omit
                    </label>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </CardContent>
    </Card>
  );
}

function RuntimeBlock({ config, setConfig }: { config: McpConfig; setConfig: ConfigSetter }) {
  const roleValid = isValidDbRole(config.dbRole);
  return (
    <Card>
      <CardHeader className="pb-2">
        <CardTitle className="text-base">Runtime</CardTitle>
      </CardHeader>
      <CardContent className="space-y-3 text-sm">
        <div className="space-y-1">
          <Label htmlFor="db-role">Connect to DB as role (optional)</Label>
          <Input
            id="db-role"
            placeholder="e.g. analyst_role — leave blank to use connection user"
            aria-invalid={!roleValid}
            className={roleValid ? '' : 'border-destructive'}
            value={config.dbRole}
            onChange={(e) => {
              const dbRole = e.target.value;
              setConfig((c) => ({ ...c, dbRole }));
            }}
          />
          <p className="text-xs text-muted-foreground">
            The DB role the generated MCP bundle will <code>SET ROLE</code> to before each query.{' '}
            <Link to="/docs/mcp/rls" className="underline">
              Learn more
            </Link>
          </p>
          {!roleValid && (
            <p role="alert" className="text-xs text-destructive">
              Invalid identifier — must start with a letter or underscore, then letters / digits /
              underscores only (max 63 chars).
            </p>
          )}
        </div>
        <label className="flex items-center gap-2">
          <Checkbox
            checked={config.enableAudit}
            onCheckedChange={(on) => setConfig((c) => ({ ...c, enableAudit: on === true }))}
          />
          Enable audit log (recommended on)
        </label>
        <label className="flex items-center gap-2">
          <Checkbox
            checked={config.enableRollback}
            onCheckedChange={(on) => setConfig((c) => ({ ...c, enableRollback: on === true }))}
          />
          Capture pre-mutation rows for rollback
        </label>
      </CardContent>
    </Card>
  );
}
