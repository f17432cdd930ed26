import type { DbHint } from './dbHintToConfig';

type Obj = Record<string, unknown>;

/** What the import dialog hands the landing page: the pickup result and the link's hint. */
export type LandingState = Obj & { db_hint?: DbHint };

/** What the landing page hands the run page. */
export interface RunState {
  fromPickup: true;
  bundleName: string;
  apiType: string;
  tables: string[];
  artifactPath: string | null;
  pickupDir: string | undefined;
  dbHint: DbHint | null;
}

const obj = (value: unknown): Obj =>
  typeof value === 'object' && value !== null ? (value as Obj) : {};
const text = (value: unknown): string | undefined =>
  typeof value === 'string' && value !== '' ? value : undefined;
const texts = (value: unknown): string[] | undefined =>
  Array.isArray(value) ? value.filter((t): t is string => typeof t === 'string') : undefined;

/** The landing page's values, each from the first source that has it. */
export function landingValues(state: unknown, manifest: unknown, historyRecord: unknown) {
  const s = obj(state);
  const m = obj(manifest);
  const bundleName = text(s.bundle_name) ?? text(s.table_name) ?? text(m.bundle_name);
  const apiType = text(s.api_type) ?? text(m.api_type) ?? 'rest';
  const firstTable = texts(s.tables)?.[0] ?? text(s.table_name) ?? texts(m.tables)?.[0];
  const pickupDir = text(s.pickup_dir) ?? text(m.pickup_dir);
  const published = obj(historyRecord).published === true;
  const runState: RunState | null = bundleName
    ? {
        fromPickup: true,
        bundleName,
        apiType,
        tables: texts(s.tables) ?? texts(m.tables) ?? (firstTable ? [firstTable] : []),
        artifactPath: text(s.artifact_path) ?? null,
        pickupDir,
        dbHint: (s.db_hint as DbHint | undefined) ?? null,
      }
    : null;
  return { bundleName, apiType, firstTable, pickupDir, published, runState };
}

/** The run page's values from its navigation state, else the manifest. */
export function runValues(state: unknown, manifest: unknown) {
  const s = obj(state);
  const m = obj(manifest);
  return {
    bundleName: text(s.bundleName) ?? text(m.bundle_name) ?? '',
    apiType: (text(s.apiType) ?? text(m.api_type) ?? 'rest').toLowerCase(),
    tables: texts(s.tables) ?? texts(m.tables) ?? [],
    dbHint: (s.dbHint as DbHint | null | undefined) ?? null,
  };
}
