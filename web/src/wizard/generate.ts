import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors/showErrorToast';
import { columnInfo, splitQualified, tablePart, type AvailableTable } from './availableTable';
import { requireConnection } from './requireConnection';
import { effectiveApiName, isMultiTable } from './steps';
import type { WizardModel, WizardStore } from './wizardState';

export const NO_PREVIEW_COLUMNS =
  "Preview returned no columns. Run the query in a SQL client first to make sure it's valid.";

type Args = Record<string, unknown>;
type McpTable = {
  table?: unknown;
  mutationPolicy?: unknown;
  maskedColumns?: unknown;
  omittedColumns?: unknown;
};

const byTable = (
  entries: McpTable[],
  value: (e: McpTable) => unknown,
  keep = (_v: unknown) => true,
) => {
  const out: Record<string, unknown> = {};
  for (const e of entries) {
    const v = value(e);
    if (keep(v)) out[String(e.table)] = v;
  }
  return Object.keys(out).length ? out : undefined;
};
const nonEmptyList = (v: unknown) => Array.isArray(v) && v.length > 0;

function mcpArgs(s: WizardModel, tables: readonly AvailableTable[]): Args {
  const perTable = s.mcpConfig.perTable as McpTable[];
  const args: Args = {
    mutation_policy_by_table: byTable(perTable, (e) => e.mutationPolicy) ?? {},
    enable_audit: s.mcpConfig.enableAudit,
    enable_rollback: s.mcpConfig.enableRollback,
    masked_columns_by_table: byTable(perTable, (e) => e.maskedColumns, nonEmptyList),
    omitted_columns_by_table: byTable(perTable, (e) => e.omittedColumns, nonEmptyList),
    columns_by_table: Object.fromEntries(
      s.selectedTables.map((q) => {
        const name = tablePart(q);
        return [name, tables.find((t) => t.name === name)?.columns ?? []];
      }),
    ),
  };
  if (s.mcpConfig.dbRole.trim() !== '') args.db_role = s.mcpConfig.dbRole.trim();
  return args;
}

/** The `gen_generate` record of tables mode; absent keys travel as null. */
export function tablesModeArgs(s: WizardModel): Args {
  const { selectedTables: tables, selectedColumnsByTable: columns } = s;
  const args: Args = { api_type: s.selectedApiType };
  if (isMultiTable(tables)) {
    args.table_names = tables.map(tablePart);
    args.bundle_name = s.bundleName;
    args.schemas = tables.map((q) => splitQualified(q).schema);
    const chosen = Object.fromEntries(
      tables.filter((q) => columns[q]?.length).map((q) => [tablePart(q), columns[q]]),
    );
    if (Object.keys(chosen).length) args.selected_columns_by_table = chosen;
  } else {
    args.table_name = effectiveApiName(s);
    const schema = tables.length ? splitQualified(tables[0]).schema : null;
    if (schema !== null) args.schema = schema;
    if (tables.length && columns[tables[0]]?.length) args.selected_columns = columns[tables[0]];
  }
  if (s.selectedApiType === 'mcp') Object.assign(args, mcpArgs(s, s.availableTables));
  return Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined));
}

export const queryModeArgs = (s: WizardModel, columns: readonly unknown[]): Args => ({
  api_type: s.selectedApiType,
  custom_query: s.customQuery,
  selected_columns: columns.map((c) => (typeof c === 'string' ? c : columnInfo(c).name)),
  endpoint_name: 'custom_query',
});

async function generationArgs(s: WizardModel): Promise<Args> {
  if (s.tableMode !== 'query') return tablesModeArgs(s);
  const preview = (await CommandClient.db.previewQuery(s.customQuery, 1)) as { columns?: unknown };
  const columns = Array.isArray(preview?.columns) ? preview.columns : [];
  if (columns.length === 0) throw new Error(NO_PREVIEW_COLUMNS);
  return queryModeArgs(s, columns);
}

/** The Generate step's routine: one `gen_generate` call from the wizard's choices. */
export async function generate(store: WizardStore, openReconnect: () => void): Promise<void> {
  if (!requireConnection(store, openReconnect)) return;
  const started = performance.now();
  store.setState({
    generating: true,
    durationMs: null,
    artifactFiles: [],
    artifactZip: null,
    filesPath: null,
  });
  try {
    const result = (await CommandClient.gen.generate(
      await generationArgs(store.getState()),
    )) as Record<string, unknown>;
    const id = result?.generation_id;
    store.setState({
      result,
      generated: true,
      ...(typeof id === 'string' ? { previewGenerationId: id } : {}),
    });
    const path = result?.artifact_path;
    if (typeof path === 'string') {
      CommandClient.gen.readArtifactZip(path).then(
        (bytes) => store.setState({ artifactZip: bytes }),
        (error) => console.warn('Failed to read artifact zip:', error),
      );
    }
  } catch (error) {
    showErrorToast(error, 'Generation failed');
  } finally {
    store.setState({ generating: false, durationMs: performance.now() - started });
  }
}
