import { isPlainObject, parseJsonText } from '../lib/parseJsonText';

export const generatorTypeColours: Readonly<Record<string, string>> = {
  rest: 'bg-blue-500/10 text-blue-700 dark:text-blue-400 border-blue-500/30',
  graphql: 'bg-pink-500/10 text-pink-700 dark:text-pink-400 border-pink-500/30',
  soap: 'bg-orange-500/10 text-orange-700 dark:text-orange-400 border-orange-500/30',
  grpc: 'bg-emerald-500/10 text-emerald-700 dark:text-emerald-400 border-emerald-500/30',
};

const sourceLabels: Readonly<Record<string, string>> = {
  local: 'Local',
  'cloud-pickup': 'Cloud (pickup)',
  'cloud-sync': 'Cloud (sync)',
};
export const sourceLabel = (source: string): string => sourceLabels[source] ?? source;

export const FILTER_OPTIONS = {
  type: ['rest', 'graphql', 'soap', 'grpc'],
  dbKind: ['postgresql', 'mysql', 'mssql', 'mongo', 'oracle'],
  status: ['success', 'error'],
  source: ['local', 'cloud-pickup', 'cloud-sync'],
} as const;

/** The creation time in the user's locale; a text that is no date, tidied and cut. */
export function formatCreated(createdAt: string | undefined): string {
  const text = createdAt ?? '';
  const at = new Date(text);
  if (!text || Number.isNaN(at.getTime()))
    return text.replace('T', ' ').replace('Z', '').slice(0, 16);
  return at.toLocaleString(undefined, {
    year: 'numeric',
    month: 'short',
    day: '2-digit',
    hour: '2-digit',
    minute: '2-digit',
  });
}

const selections = (tableSelections: unknown): unknown[] => {
  const list = parseJsonText(tableSelections);
  return Array.isArray(list) ? list : [];
};

/** The Tables cell: one table with its column count, or how many tables. */
export function tablesCell(tableSelections: unknown): string {
  const list = selections(tableSelections);
  if (list.length === 0) return '—';
  if (list.length > 1) return `${list.length} tables`;
  const item = isPlainObject(list[0]) ? list[0] : {};
  const name =
    (typeof item.table === 'string' && item.table) ||
    (typeof item.name === 'string' && item.name) ||
    '1 table';
  const columns = Array.isArray(item.columns) ? item.columns.length : 0;
  return columns > 0 ? `${name} · ${columns} cols` : name;
}

/** Every table a record names: text items as they are, objects by their `table`. */
export const tableNames = (tableSelections: unknown): string[] =>
  selections(tableSelections)
    .map((item) =>
      typeof item === 'string'
        ? item
        : isPlainObject(item) && typeof item.table === 'string'
          ? item.table
          : '',
    )
    .filter(Boolean);

/** How long ago the history last synced, in the badge's words. */
export function syncAge(lastSyncAt: string | null, now: number): string {
  const at = lastSyncAt ? new Date(lastSyncAt).getTime() : NaN;
  if (Number.isNaN(at)) return 'never';
  const minutes = Math.round((now - at) / 60000);
  if (minutes < 1) return 'just now';
  if (minutes < 60) return `${minutes} min ago`;
  return `${Math.round(minutes / 60)}h ago`;
}

export const showingText = (shown: number, total: number | null): string =>
  `Showing ${shown}${total !== null && total > shown ? ` of ${total}` : ''} generation${shown === 1 ? '' : 's'}`;
