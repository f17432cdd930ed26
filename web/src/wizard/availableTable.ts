export interface AvailableTable {
  name: string;
  schema: string;
  qualified: string;
  columns: string[];
  columnTypes: Record<string, string>;
  rowCount: number | null;
  /** A view or materialized view: its API is read-only. */
  view?: boolean;
}

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null;

export interface ColumnInfo {
  name: string;
  type?: string;
}

/** A column as the database commands give it: a name, or a record with its name and type. */
export function columnInfo(column: unknown): ColumnInfo {
  if (!isObject(column)) return { name: String(column) };
  const name = column.name ?? column.column_name;
  const type = column.type ?? column.data_type;
  return {
    name: name !== undefined && name !== null ? String(name) : JSON.stringify(column),
    ...(type !== undefined && type !== null ? { type: String(type) } : {}),
  };
}

export function toAvailableTable(raw: unknown): AvailableTable {
  const t = isObject(raw) ? raw : {};
  const name = String(t.name ?? '');
  const schema = String(t.schema ?? '');
  const columns: string[] = [];
  const columnTypes: Record<string, string> = {};
  for (const col of Array.isArray(t.columns) ? t.columns : []) {
    const info = columnInfo(col);
    columns.push(info.name);
    if (info.type !== undefined) columnTypes[info.name] = info.type;
  }
  return {
    name,
    schema,
    qualified: `${schema}.${name}`,
    columns,
    columnTypes,
    rowCount: typeof t.rowCount === 'number' ? t.rowCount : null,
    ...(t.view === true ? { view: true } : {}),
  };
}

/** Splits "schema.table" at the first dot; a name without one has no schema. */
export function splitQualified(qualified: string): { schema: string | null; table: string } {
  const dot = qualified.indexOf('.');
  return dot < 0
    ? { schema: null, table: qualified }
    : { schema: qualified.slice(0, dot), table: qualified.slice(dot + 1) };
}

export const tablePart = (qualified: string) => splitQualified(qualified).table;
