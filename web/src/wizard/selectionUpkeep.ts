import { splitQualified } from './availableTable';
import type { McpConfig } from './wizardState';

/** One MCP settings entry per selected table, reusing the entry of the same bare name. */
export function syncPerTable(selectedTables: readonly string[], config: McpConfig): McpConfig {
  const perTable = selectedTables.map((qualified) => {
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
