import type { AvailableTable } from '../availableTable';

export type MutationPolicy = 'read_only' | 'read_write' | 'locked';
export const MUTATION_POLICIES: readonly MutationPolicy[] = ['read_only', 'read_write', 'locked'];

/** "read_write" reads "Read Write". */
export const mutationPolicyLabel = (p: string) =>
  p
    .split('_')
    .map((w) => w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');

export interface McpTableConfig {
  table: string;
  schema?: string | null;
  mutationPolicy: MutationPolicy;
  maskedColumns: string[];
  omittedColumns: string[];
  toolRoleGrants: Record<string, unknown>;
}

export interface McpConfig {
  perTable: McpTableConfig[];
  dbRole: string;
  enableAudit: boolean;
  enableRollback: boolean;
}

export const emptyMcpConfig = (): McpConfig => ({
  perTable: [],
  dbRole: '',
  enableAudit: true,
  enableRollback: true,
});

const NUMERIC_TYPES = new Set([
  'int',
  'integer',
  'smallint',
  'tinyint',
  'bigint',
  'long',
  'float',
  'real',
  'double',
  'decimal',
  'numeric',
  'boolean',
  'bool',
]);

export function isNumericColumnType(type: string): boolean {
  const lower = type.toLowerCase();
  const paren = lower.indexOf('(');
  return NUMERIC_TYPES.has((paren < 0 ? lower : lower.slice(0, paren)).trim());
}

const ROLE = /^[A-Za-z_][A-Za-z0-9_]{0,62}$/;

/** A blank role (the connection's user) or a plain SQL identifier of at most 63 characters. */
export const isValidDbRole = (text: string) => text.trim() === '' || ROLE.test(text.trim());

/** The config with the patch merged into every entry of that bare table name. */
export const patchTable = (
  config: McpConfig,
  table: string,
  patch: Partial<McpTableConfig>,
): McpConfig => ({
  ...config,
  perTable: config.perTable.map((e) => (e.table === table ? { ...e, ...patch } : e)),
});

export interface EntryColumn {
  name: string;
  type?: string;
}

/** The columns shown for an entry: those of the first listed table of its name. */
export function entryColumns(
  entry: McpTableConfig,
  tables: readonly AvailableTable[],
): EntryColumn[] {
  const listed = tables.find((t) => t.name === entry.table);
  return (listed?.columns ?? []).map((name) => ({ name, type: listed?.columnTypes[name] }));
}

/** gRPC fields of numeric columns stay numeric in the proto, so a text mask cannot fit. */
export const canMask = (apiType: string | null, column: EntryColumn) =>
  !(apiType === 'grpc' && column.type !== undefined && isNumericColumnType(column.type));

/** The entries with only the masks their API type can carry, as the masking grid shows them. */
export const maskableEntries = (
  perTable: readonly McpTableConfig[],
  apiType: string | null,
  tables: readonly AvailableTable[],
): McpTableConfig[] =>
  perTable.map((e) => {
    const columns = entryColumns(e, tables);
    const kept = e.maskedColumns.filter((name) => {
      const column = columns.find((c) => c.name === name);
      return !column || canMask(apiType, column);
    });
    return kept.length === e.maskedColumns.length ? e : { ...e, maskedColumns: kept };
  });
