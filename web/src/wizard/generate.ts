import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors/showErrorToast';
import { columnInfo, splitQualified, tablePart } from './availableTable';
import { buildFieldMappingByTable } from './fieldMapping/fieldMapping';
import { generatableMappings, wizardConflicts } from './fieldMapping/mappingConflicts';
import { requireConnection } from './requireConnection';
import { accessPolicyToWire, accessRulesActive } from './security/accessPolicy';
import { maskableEntries, type McpTableConfig } from './security/mcpConfig';
import { effectiveApiName, isMultiTable } from './steps';
import type { WizardModel, WizardStore } from './wizardState';

export const NO_PREVIEW_COLUMNS =
  "Preview returned no columns. Run the query in a SQL client first to make sure it's valid.";

type Args = Record<string, unknown>;

const byTable = <T>(entries: readonly McpTableConfig[], value: (e: McpTableConfig) => T) =>
  Object.fromEntries(entries.map((e) => [e.table, value(e)]));

/** Table to list for the entries whose list is not empty; absent when none is. */
function listsByTable(entries: readonly McpTableConfig[], list: (e: McpTableConfig) => string[]) {
  const kept = entries.filter((e) => list(e).length > 0);
  return kept.length ? byTable(kept, list) : undefined;
}

function mcpArgs(s: WizardModel, perTable: readonly McpTableConfig[]): Args {
  const args: Args = {
    mutation_policy_by_table: byTable(perTable, (e) => e.mutationPolicy),
    enable_audit: s.mcpConfig.enableAudit,
    enable_rollback: s.mcpConfig.enableRollback,
    omitted_columns_by_table: listsByTable(perTable, (e) => e.omittedColumns),
    columns_by_table: Object.fromEntries(
      s.selectedTables.map((q) => {
        const name = tablePart(q);
        return [name, s.availableTables.find((t) => t.name === name)?.columns ?? []];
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
  const perTable = maskableEntries(s.mcpConfig.perTable, s.selectedApiType, s.availableTables);
  // Masks reach every API type: a column the user asked hidden stays hidden with rules off too.
  args.masked_columns_by_table = listsByTable(perTable, (e) => e.maskedColumns);
  if (s.selectedApiType === 'rest') {
    // Entries the generator refuses stay in the wizard, shown with their reason, but are not sent.
    const mappings = generatableMappings(s.fieldMappingByTable, wizardConflicts(s));
    args.field_mapping_by_table = buildFieldMappingByTable(tables, mappings);
  }
  if (s.selectedApiType === 'mcp') Object.assign(args, mcpArgs(s, perTable));
  args.abac_policy = accessPolicyToWire(
    s.abacPolicy,
    perTable,
    accessRulesActive(s.abacPolicy, s.tableMode, s.selectedApiType),
  );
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
