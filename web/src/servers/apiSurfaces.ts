import type { GenerationRecord } from '../api';
import { isPlainObject, parseJsonText } from '../lib/parseJsonText';

export interface ApiSurface {
  kind: 'table' | 'query';
  name: string;
  columns: string[];
  primaryKeys?: string[];
  totalColumns?: number;
  sql?: string | null;
}

const trimmed = (value: unknown) => (typeof value === 'string' ? value.trim() : '');

const columnName = (column: unknown): string => {
  if (typeof column === 'string') return column;
  return isPlainObject(column) && typeof column.name === 'string' ? column.name : '';
};
const names = (list: unknown): string[] =>
  Array.isArray(list) ? list.map(columnName).filter((n) => n !== '') : [];

const queryName = (record: GenerationRecord) =>
  trimmed(record.endpointName) || trimmed(record.displayName) || 'custom_query';

const isPrimaryKey = (column: unknown) =>
  isPlainObject(column) &&
  Array.isArray(column.validation_rules) &&
  column.validation_rules.includes('primary_key');

function tableSurface(table: Record<string, unknown>, selected: unknown): ApiSurface {
  const all = names(table.columns);
  const picked = Array.isArray(selected)
    ? selected.filter((c): c is string => typeof c === 'string')
    : [];
  const columns = picked.length > 0 ? picked : all;
  const primaryKeys = Array.isArray(table.columns)
    ? table.columns
        .filter(isPrimaryKey)
        .map(columnName)
        .filter((n) => n !== '')
    : [];
  return {
    kind: 'table',
    name: String(table.table),
    columns,
    primaryKeys,
    totalColumns: all.length > columns.length ? all.length : undefined,
  };
}

/** The resources a generation serves, as the servers page lists them. */
export function buildApiSurfaces(record: GenerationRecord): ApiSurface[] {
  if (typeof record.customQuery === 'string' && record.customQuery !== '') {
    return [
      {
        kind: 'query',
        name: queryName(record),
        columns: names(parseJsonText(record.selectedColumns)),
        sql: record.customQuery,
      },
    ];
  }
  const selections = parseJsonText(record.tableSelections);
  const tables = (Array.isArray(selections) ? selections : [])
    .map((item: unknown) => (typeof item === 'string' ? { table: item } : item))
    .filter((item): item is Record<string, unknown> =>
      isPlainObject(item) ? typeof item.table === 'string' : false,
    );
  if (tables.length > 0) {
    const selected = parseJsonText(record.selectedColumns);
    const byTable = isPlainObject(selected) ? selected : {};
    return tables.map((table) =>
      tableSurface(
        table,
        Object.hasOwn(byTable, String(table.table)) ? byTable[String(table.table)] : undefined,
      ),
    );
  }
  return [{ kind: 'query', name: queryName(record), columns: [], sql: null }];
}

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export function summarizeSurfaces(surfaces: ApiSurface[]) {
  const tables = surfaces.filter((s) => s.kind === 'table').length;
  const queries = surfaces.length - tables;
  const parts = [
    tables > 0 ? counted(tables, 'table', 'tables') : '',
    queries > 0 ? counted(queries, 'query', 'queries') : '',
  ].filter(Boolean);
  return {
    count: surfaces.length,
    label: parts.length > 0 ? parts.join(' + ') : `${surfaces.length} resources`,
    totalColumns: surfaces.reduce((sum, s) => sum + s.columns.length, 0),
  };
}
