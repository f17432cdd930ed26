import Dexie, { type Table } from 'dexie';
import type { MetadataRow } from './store';
import { isPlainObject } from '../../lib/parseJsonText';

export const RECENT_CALLS_LIMIT = 50;

export interface SavedCase {
  id?: number;
  schema_version: 1;
  name: string;
  folder?: string;
  target_url: string;
  tls_enabled: boolean;
  method: string;
  request_json: unknown;
  metadata: MetadataRow[];
  deadline_ms: number;
  created_at: number;
  updated_at: number;
}

export interface RecentCall {
  id?: number;
  schema_version: 1;
  target_url: string;
  method: string;
  request_json: unknown;
  outcome_status: string;
  duration_ms: number;
  invoked_at: number;
}

class GrpcTesterDb extends Dexie {
  savedCases!: Table<SavedCase, number>;
  recentCalls!: Table<RecentCall, number>;

  constructor() {
    super('velquor-grpc-tester');
    this.version(1).stores({
      savedCases: '++id, name, folder, target_url, method, created_at',
      recentCalls: '++id, target_url, method, invoked_at',
    });
  }
}

let db: GrpcTesterDb | undefined;
// Opened on first use, then shared by every tester of the page.
const database = () => (db ??= new GrpcTesterDb());

// Async throughout: a page without IndexedDB gets rejections, never a throw while rendering.
export const addCase = async (c: SavedCase) =>
  database().savedCases.add({ ...c, metadata: keptMetadata(c.metadata) });
export const deleteCase = async (id: number) => database().savedCases.delete(id);
export const listCases = async () =>
  database().savedCases.orderBy('created_at').reverse().toArray();
export const listRecentCalls = async () =>
  database().recentCalls.orderBy('invoked_at').reverse().toArray();

const recentCallWatchers = new Set<() => void>();

/** Calls `watcher` after each recorded call, until the returned function is called. */
export function watchRecentCalls(watcher: () => void): () => void {
  recentCallWatchers.add(watcher);
  return () => {
    recentCallWatchers.delete(watcher);
  };
}

export async function addRecentCall(call: RecentCall): Promise<void> {
  const d = database();
  await d.transaction('rw', d.recentCalls, async () => {
    await d.recentCalls.add(call);
    const surplus = (await d.recentCalls.count()) - RECENT_CALLS_LIMIT;
    if (surplus > 0) {
      const oldest = await d.recentCalls.orderBy('invoked_at').limit(surplus).primaryKeys();
      await d.recentCalls.bulkDelete(oldest);
    }
  });
  for (const watcher of [...recentCallWatchers]) watcher();
}

const withoutId = <T extends { id?: number }>(row: T): Omit<T, 'id'> => {
  const copy = { ...row };
  delete copy.id;
  return copy;
};

export const exportFileName = (now: number) => `grpc-tester-cases-${now}.json`;

export async function exportCases(now = Date.now()): Promise<string> {
  // credentials stored before they were left out are not written either
  const cases = (await listCases()).map((c) =>
    withoutId({ ...c, metadata: keptMetadata(c.metadata) }),
  );
  return JSON.stringify({ export_version: 1, exported_at: now, cases }, null, 2);
}

const JWT = /^eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*$/;

/** Whether a metadata row carries a credential: an authorization header, a bearer token, a JWT. */
export const isSecretRow = ({ key, value }: MetadataRow): boolean =>
  /^(proxy-)?authorization$/i.test(key.trim()) ||
  /^bearer\s+\S/i.test(value.trim()) ||
  JWT.test(value.trim());

/** Metadata as the page stores and exports it: a credential keeps its key, never its value. */
export const keptMetadata = (rows: MetadataRow[]): MetadataRow[] =>
  // rows stored before imports were checked may be anything: left as they are
  !Array.isArray(rows)
    ? rows
    : rows.map((row) =>
        isSecretRow(row) || row.value_not_kept
          ? { key: row.key, value: '', value_not_kept: true }
          : { key: row.key, value: row.value },
      );

/** Why a value is not a saved case this app can load, or null when it is one. */
export function caseProblem(value: unknown): string | null {
  if (!isPlainObject(value)) return 'it is not an object';
  if (value.schema_version !== 1) {
    return `its schema_version ${JSON.stringify(value.schema_version) ?? 'is missing'}, not 1`;
  }
  if (typeof value.name !== 'string' || value.name.trim() === '') return 'it has no name';
  if (value.folder !== undefined && typeof value.folder !== 'string') {
    return 'its folder is not a text';
  }
  if (typeof value.target_url !== 'string') return 'its target_url is not a text';
  if (typeof value.tls_enabled !== 'boolean') return 'its tls_enabled is not true or false';
  if (typeof value.method !== 'string' || value.method === '') return 'it names no method';
  if (!('request_json' in value)) return 'it has no request_json';
  const rows = value.metadata;
  if (
    !Array.isArray(rows) ||
    !rows.every((r) => isPlainObject(r) && typeof r.key === 'string' && typeof r.value === 'string')
  ) {
    return 'its metadata is not a list of key and value texts';
  }
  const deadline = value.deadline_ms;
  if (typeof deadline !== 'number' || !Number.isFinite(deadline) || deadline <= 0) {
    return 'its deadline_ms is not a positive number';
  }
  return null;
}

/** A checked case with only the fields of a saved case, its credentials left out. */
const savedFields = (c: SavedCase): Omit<SavedCase, 'id' | 'created_at' | 'updated_at'> => ({
  schema_version: 1,
  name: c.name,
  ...(c.folder ? { folder: c.folder } : {}),
  target_url: c.target_url,
  tls_enabled: c.tls_enabled,
  method: c.method,
  request_json: c.request_json,
  metadata: keptMetadata(c.metadata),
  deadline_ms: c.deadline_ms,
});

// Two cases that load the same are the same case.
const sameCaseKey = (c: SavedCase) => JSON.stringify(savedFields(c));

export interface ImportResult {
  added: number;
  /** cases already saved (or repeated in the file), not added again */
  duplicates: number;
  /** each refused case by its place in the file (from 1), its name when it has one, and why */
  refused: { position: number; name?: string; problem: string }[];
}

/** Adds the cases of an export that this app can load and does not hold yet. */
export async function importCases(text: string, now = Date.now()): Promise<ImportResult> {
  const parsed = JSON.parse(text) as { export_version?: unknown; cases?: unknown };
  if (parsed?.export_version !== 1) {
    throw new Error(`unknown export version: ${String(parsed?.export_version)}`);
  }
  if (!Array.isArray(parsed.cases)) throw new Error('export missing cases array');
  const held = new Set((await listCases()).filter((c) => !caseProblem(c)).map(sameCaseKey));
  const result: ImportResult = { added: 0, duplicates: 0, refused: [] };
  for (const [i, c] of (parsed.cases as unknown[]).entries()) {
    const problem = caseProblem(c);
    if (problem) {
      const name = isPlainObject(c) && typeof c.name === 'string' ? c.name : undefined;
      result.refused.push({ position: i + 1, ...(name ? { name } : {}), problem });
      continue;
    }
    const key = sameCaseKey(c as SavedCase);
    if (held.has(key)) {
      result.duplicates++;
      continue;
    }
    held.add(key);
    await addCase({ ...savedFields(c as SavedCase), created_at: now, updated_at: now });
    result.added++;
  }
  return result;
}

/** What an import did, as the page tells it. */
export function importSummary({ added, duplicates, refused }: ImportResult): string {
  const parts = [`Imported ${added} case(s).`];
  if (duplicates > 0) parts.push(`Skipped ${duplicates} already saved.`);
  if (refused.length > 0) {
    const named = refused
      .slice(0, 5)
      .map((r) => `case ${r.position}${r.name ? ` (“${r.name}”)` : ''}: ${r.problem}`);
    const more = refused.length > 5 ? `; and ${refused.length - 5} more` : '';
    parts.push(`Refused ${refused.length}: ${named.join('; ')}${more}.`);
  }
  return parts.join(' ');
}
