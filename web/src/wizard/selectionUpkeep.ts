import { splitQualified } from './availableTable';
import { syncFieldMappings } from './fieldMapping/fieldMapping';
import { pruneRulesToSelection } from './security/accessPolicy';
import type { McpConfig, McpTableConfig } from './security/mcpConfig';
import type { WizardState } from './wizardState';

/** One MCP settings entry per selected table, reusing the entry of the same bare name. */
export function syncPerTable(selectedTables: readonly string[], config: McpConfig): McpConfig {
  const perTable = selectedTables.map((qualified): McpTableConfig => {
    const { schema, table } = splitQualified(qualified);
    const previous = config.perTable.find((e) => e.table === table);
    return previous
      ? { ...previous, schema }
      : {
          table,
          schema,
          mutationPolicy: 'read_only',
          maskedColumns: [],
          omittedColumns: [],
          toolRoleGrants: {},
        };
  });
  const same =
    perTable.length === config.perTable.length &&
    perTable.every(
      (e, i) => e.table === config.perTable[i].table && e.schema === config.perTable[i].schema,
    );
  return same ? config : { ...config, perTable };
}

type SelectionRecords = Pick<WizardState, 'mcpConfig' | 'fieldMappingByTable' | 'abacPolicy'>;

/** The per-table records brought into line with the selection; only those that changed. */
export function syncSelection(
  selectedTables: readonly string[],
  s: SelectionRecords,
): Partial<SelectionRecords> {
  const next: SelectionRecords = {
    mcpConfig: syncPerTable(selectedTables, s.mcpConfig),
    fieldMappingByTable: syncFieldMappings(selectedTables, s.fieldMappingByTable),
    abacPolicy: pruneRulesToSelection(s.abacPolicy, selectedTables),
  };
  return Object.fromEntries(
    Object.entries(next).filter(([k, v]) => v !== s[k as keyof SelectionRecords]),
  );
}
