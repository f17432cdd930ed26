import Dexie, { type Table } from 'dexie';
import type { MetadataRow } from './store';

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
export const addCase = async (c: SavedCase) => database().savedCases.add(c);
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
  const cases = (await listCases()).map(withoutId);
  return JSON.stringify({ export_version: 1, exported_at: now, cases }, null, 2);
}

/** Adds the version-1 cases of an export; resolves to how many were added. */
export async function importCases(text: string, now = Date.now()): Promise<number> {
  const parsed = JSON.parse(text) as { export_version?: unknown; cases?: unknown };
  if (parsed?.export_version !== 1) {
    throw new Error(`unknown export version: ${String(parsed?.export_version)}`);
  }
  if (!Array.isArray(parsed.cases)) throw new Error('export missing cases array');
  let added = 0;
  for (const c of parsed.cases as SavedCase[]) {
    if (c?.schema_version !== 1) continue;
    await addCase({ ...withoutId(c), created_at: now, updated_at: now });
    added++;
  }
  return added;
}
