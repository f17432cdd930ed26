import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors/showErrorToast';
import type { DbConfig } from '../database/connection';
import { toAvailableTable } from './availableTable';
import type { WizardStore } from './wizardState';

export interface SchemaCacheKey {
  host: string;
  port: string;
  database: string;
  username: string;
}

export const schemaCacheKey = (c: DbConfig): SchemaCacheKey => ({
  host: c.host,
  port: c.port,
  database: c.database,
  username: c.username,
});

/** The sidecar's cache of table listings; it never fails its callers. */
export const schemaCache = {
  get: (key: SchemaCacheKey): Promise<unknown> =>
    CommandClient.schemaCache.get(key).catch(() => ({ hit: false })),
  put: (key: SchemaCacheKey, data: { tables: unknown[]; schemas: string[] }): Promise<void> =>
    CommandClient.schemaCache.put({ ...key, data }).then(
      () => undefined,
      () => undefined,
    ),
  invalidate: (key: SchemaCacheKey): Promise<void> =>
    CommandClient.schemaCache.invalidate(key).then(
      () => undefined,
      () => undefined,
    ),
};

const sameSchemas = (a: readonly string[], b: readonly string[]) =>
  a.length === b.length && [...a].sort().join(',') === [...b].sort().join(',');

/** The cached tables when the entry covers exactly the given schemas. */
export function cachedTables(answer: unknown, schemas: readonly string[]): unknown[] | null {
  const a = answer as { hit?: unknown; data?: { schemas?: unknown; tables?: unknown } } | null;
  if (a?.hit !== true) return null;
  const cached = Array.isArray(a.data?.schemas) ? (a.data.schemas as string[]) : [];
  if (!sameSchemas(cached, schemas) || !Array.isArray(a.data?.tables)) return null;
  return a.data.tables;
}

const tablesOf = (result: unknown): unknown[] => {
  const list = (result as { tables?: unknown } | null)?.tables;
  return Array.isArray(list) ? list : [];
};

// A newer listing supersedes an older one still in flight.
const latest = new WeakMap<WizardStore, number>();

/** Lists the tables of the selected schemas, from the cache unless forced. */
export async function listTables(store: WizardStore, force = false): Promise<void> {
  const id = (latest.get(store) ?? 0) + 1;
  latest.set(store, id);
  const current = () => latest.get(store) === id;
  const { connectionStatus, selectedSchemas: schemas, dbConfig } = store.getState();
  if (connectionStatus !== 'success' || schemas.length === 0) {
    store.setState({ availableTables: [], tablesLoading: false });
    return;
  }
  const key = schemaCacheKey(dbConfig);
  if (!force) {
    const hit = cachedTables(await schemaCache.get(key), schemas);
    if (!current()) return;
    if (hit) {
      store.setState({ availableTables: hit.map(toAvailableTable) });
      return;
    }
  }
  store.setState({ tablesLoading: true });
  try {
    const tables = tablesOf(await CommandClient.db.tables(schemas));
    if (!current()) return;
    store.setState({ availableTables: tables.map(toAvailableTable) });
    void schemaCache.put(key, { tables, schemas });
  } catch (error) {
    if (!current()) return;
    showErrorToast(error, 'Failed to fetch tables');
    store.setState({ availableTables: [] });
  } finally {
    if (current()) store.setState({ tablesLoading: false });
  }
}

export async function refreshTables(store: WizardStore): Promise<void> {
  await schemaCache.invalidate(schemaCacheKey(store.getState().dbConfig));
  await listTables(store, true);
}
