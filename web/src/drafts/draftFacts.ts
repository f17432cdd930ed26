import type { ServerEntry } from '../app/stores/servers';
import type { DraftRecord } from './draftRecord';

/** The wizard's step count: a draft's progress is measured against it. */
export const WIZARD_STEPS = 9;
const DAY_MS = 86_400_000;
const TRASH_DAYS = 30;

type State = Record<string, unknown>;
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
const dbConfigOf = (state: State): State =>
  typeof state.dbConfig === 'object' && state.dbConfig !== null ? (state.dbConfig as State) : {};

export const selectedTablesOf = (draft: DraftRecord) => list(draft.state.selectedTables);
export const engineOf = (draft: DraftRecord) => text(draft.state.selectedDb);

/** The key a draft's preview server runs under, or null when none can run yet. */
export function draftServerKey(state: State): string | null {
  const apiType = text(state.selectedApiType);
  if (!apiType) return null;
  const tables = list(state.selectedTables);
  const bundle = text(state.bundleName);
  let name = '';
  if (tables.length > 1 && bundle) name = bundle;
  else if (tables.length === 1) {
    const dot = tables[0].indexOf('.');
    name = dot < 0 ? tables[0] : tables[0].slice(dot + 1);
  }
  return name ? `${name}_${apiType}` : null;
}

/** The running preview server of a draft: the one of its last generation, or, among servers
 *  started without a generation, the one under the draft's server key. */
export function draftServer(
  state: State,
  servers: readonly ServerEntry[],
): ServerEntry | undefined {
  const result = typeof state.result === 'object' && state.result !== null ? state.result : {};
  const generationId = text((result as State).generation_id);
  const key = draftServerKey(state);
  return servers.find((s) => {
    if (s.status !== 'running') return false;
    const ownId = text(s.generation_id);
    return ownId ? ownId === generationId : key !== null && s.server_key === key;
  });
}

export function relativeAge(at: number, now: number): string {
  const seconds = (now - at) / 1000;
  if (seconds < 60) return 'just now';
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  return `${Math.floor(seconds / 86400)}d ago`;
}

/** Whole days until a trashed draft is removed for good. */
export const trashDaysLeft = (deletedAt: number, now: number): number =>
  Math.max(0, Math.ceil((deletedAt + TRASH_DAYS * DAY_MS - now) / DAY_MS));

export const hasSavedConnection = (draft: DraftRecord): boolean => {
  const config = dbConfigOf(draft.state);
  return Boolean(config.host || config.database);
};

/** Engine, host/database, table count and API type, as far as they are set. */
export function draftSummary(draft: DraftRecord): string {
  const config = dbConfigOf(draft.state);
  const host = text(config.host);
  const database = text(config.database);
  const tables = selectedTablesOf(draft).length;
  return [
    engineOf(draft),
    host && (database ? `${host}/${database}` : host),
    tables ? `${tables} ${tables === 1 ? 'table' : 'tables'}` : '',
    text(draft.state.selectedApiType).toUpperCase(),
  ]
    .filter(Boolean)
    .join(' · ');
}

export const progressPercent = (lastStep: number): number =>
  Math.round(((lastStep + 1) / WIZARD_STEPS) * 100);

export function connectionFacts(draft: DraftRecord): [string, string][] {
  const config = dbConfigOf(draft.state);
  const shown = (value: unknown) =>
    text(value) || (typeof value === 'number' ? String(value) : '—');
  return [
    ['Engine', shown(draft.state.selectedDb)],
    ['Host', shown(config.host)],
    ['Database', shown(config.database)],
    ['User', shown(config.username)],
    ['SSL', config.useSsl === false ? 'disabled' : 'required'],
    ['Password', 're-enter on resume'],
  ];
}

/** "schema.table" shown as its second part; a name without a dot as it stands. */
export const tableChipText = (qualified: string): string => qualified.split('.')[1] ?? qualified;

export type DraftSort = 'updated' | 'name' | 'created';

export interface DraftView {
  search: string;
  engine: string | null;
  sort: DraftSort;
}

/** The live drafts that match the search and engine, in the chosen order. */
export function visibleDrafts(live: readonly DraftRecord[], view: DraftView): DraftRecord[] {
  const needle = view.search.toLowerCase();
  const shown = live.filter(
    (draft) =>
      `${draft.name ?? ''} ${JSON.stringify(draft.state)}`.toLowerCase().includes(needle) &&
      (view.engine === null || engineOf(draft) === view.engine),
  );
  const order: Record<DraftSort, (a: DraftRecord, b: DraftRecord) => number> = {
    updated: (a, b) => b.updated_at - a.updated_at,
    name: (a, b) => (a.name ?? '').localeCompare(b.name ?? ''),
    created: (a, b) => b.created_at - a.created_at,
  };
  return shown.sort(order[view.sort]);
}

export const draftEngines = (live: readonly DraftRecord[]): string[] =>
  [...new Set(live.map(engineOf).filter(Boolean))].sort();
