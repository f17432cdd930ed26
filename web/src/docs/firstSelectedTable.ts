import { isPlainObject, parseJsonText } from '../lib/parseJsonText';

/** The first table of a record's `tableSelections` (JSON text of a list), if any. */
export function firstSelectedTable(tableSelections: unknown): string | undefined {
  const list = parseJsonText(tableSelections);
  if (!Array.isArray(list) || list.length === 0) return undefined;
  const first: unknown = list[0];
  if (typeof first === 'string') return first;
  if (isPlainObject(first) && typeof first.table === 'string' && first.table) return first.table;
  return undefined;
}
