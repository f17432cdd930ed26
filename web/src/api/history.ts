import { CommandClient } from './client';

type Obj = Record<string, unknown>;
const asObject = (value: unknown): Obj =>
  typeof value === 'object' && value !== null ? (value as Obj) : {};

export interface GenerationRecord {
  generationId: string | undefined;
  userSub: string | null;
  generatorType: string | undefined;
  dbKind: string | undefined;
  tableSelections: unknown;
  status: string | undefined;
  errorCode: string | null;
  errorMessage: string | null;
  createdAt: string | undefined;
  s3Key: string | null;
  source: string | undefined;
  localPath: string | null;
  pickedUpAt: string | null;
  syncedAt: string | null;
  displayName: string | null;
  generationHash: string | null;
  inputsHash: string | null;
  customQuery: string | null;
  selectedColumns: unknown;
  endpointName: string | null;
  bundleName: string | null;
  selectedSchemas: unknown;
  selectedLanguage: string | null;
  options: unknown;
  dbConfigSanitized: unknown;
}

// member: [snake_case source, camelCase source or null, default]
const recordFields: [keyof GenerationRecord, string, string | null, unknown][] = [
  ['generationId', 'generation_id', 'generationId', undefined],
  ['userSub', 'user_sub', 'userSub', null],
  ['generatorType', 'generator_type', 'generatorType', undefined],
  ['dbKind', 'db_kind', 'dbKind', undefined],
  ['tableSelections', 'table_selections', 'tableSelections', ''],
  ['status', 'status', null, undefined],
  ['errorCode', 'error_code', 'errorCode', null],
  ['errorMessage', 'error_message', 'errorMessage', null],
  ['createdAt', 'created_at', 'createdAt', undefined],
  ['s3Key', 'cloud_s3_key', 's3Key', null],
  ['source', 'source', null, undefined],
  ['localPath', 'local_path', 'localPath', null],
  ['pickedUpAt', 'picked_up_at', 'pickedUpAt', null],
  ['syncedAt', 'synced_at', 'syncedAt', null],
  ['displayName', 'display_name', 'displayName', null],
  ['generationHash', 'generation_hash', 'generationHash', null],
  ['inputsHash', 'inputs_hash', 'inputsHash', null],
  ['customQuery', 'custom_query', 'customQuery', null],
  ['selectedColumns', 'selected_columns', 'selectedColumns', null],
  ['endpointName', 'endpoint_name', 'endpointName', null],
  ['bundleName', 'bundle_name', 'bundleName', null],
  ['selectedSchemas', 'selected_schemas', 'selectedSchemas', null],
  ['selectedLanguage', 'selected_language', 'selectedLanguage', null],
  ['options', 'options', null, null],
  ['dbConfigSanitized', 'db_config_sanitized', 'dbConfigSanitized', null],
];

export function normalizeGenerationRecord(record: unknown): GenerationRecord {
  const source = asObject(record);
  const out: Obj = {};
  for (const [member, snake, camel, fallback] of recordFields) {
    out[member] = source[snake] ?? (camel === null ? undefined : source[camel]) ?? fallback;
  }
  return out as unknown as GenerationRecord;
}

export interface HistoryFilters {
  q?: string;
  type?: string[] | null;
  dbKind?: string[] | null;
  status?: string[] | null;
  source?: string[] | null;
  after?: unknown;
  before?: unknown;
  page?: number;
  limit?: number;
}

export interface HistoryListResult {
  items: GenerationRecord[];
  nextCursor: string | null;
  serverTime: unknown;
  total: number | null;
}

export interface HistorySyncResult {
  ok: boolean;
  synced: number;
  last_sync_at: string;
  reason: 'signed_out' | 'auth_rejected' | 'sync_failed' | null;
  error: string | null;
}

export interface HistoryStatus {
  signed_in: boolean;
  user_email: string | null;
  user_sub: string | null;
  online: boolean;
  last_sync_at: string | null;
}

const listKeys: [keyof HistoryFilters, string][] = [
  ['type', 'generator_types'],
  ['dbKind', 'db_kinds'],
  ['status', 'statuses'],
  ['source', 'sources'],
];
const scalarKeys: (keyof HistoryFilters)[] = ['after', 'before', 'page', 'limit'];

function historyPayload(filters: HistoryFilters): Obj {
  const payload: Obj = {};
  if (filters.q) payload.q = filters.q;
  for (const [member, key] of listKeys) {
    const list = filters[member] as unknown[] | null | undefined;
    if (list != null && list.length > 0) payload[key] = list;
  }
  for (const member of scalarKeys) if (filters[member]) payload[member] = filters[member];
  return payload;
}

export const HistoryClient = {
  async list(filters: HistoryFilters = {}): Promise<HistoryListResult> {
    const result = asObject(await CommandClient.history.list(historyPayload(filters ?? {})));
    return {
      items: Array.isArray(result.items) ? result.items.map(normalizeGenerationRecord) : [],
      nextCursor: (result.next_cursor as string | undefined) ?? null,
      serverTime: result.server_time,
      total: (result.total as number | undefined) ?? null,
    };
  },

  async get(generationId: string): Promise<GenerationRecord> {
    return normalizeGenerationRecord(await CommandClient.history.get(generationId));
  },

  async remove(generationId: string): Promise<void> {
    await CommandClient.history.delete(generationId);
  },

  async sync(): Promise<HistorySyncResult> {
    const r = asObject(await CommandClient.history.sync());
    const ok = r.ok === true;
    let reason: HistorySyncResult['reason'] = null;
    if (!ok)
      reason = r.skipped
        ? 'signed_out'
        : r.reason === 'auth_rejected'
          ? 'auth_rejected'
          : 'sync_failed';
    return {
      ok,
      synced: typeof r.synced === 'number' ? r.synced : 0,
      last_sync_at: (r.last_sync_at as string | null | undefined) ?? '',
      reason,
      error: ok ? null : ((r.error ?? r.message ?? null) as string | null),
    };
  },

  async status(): Promise<HistoryStatus> {
    const snapshot = asObject(await CommandClient.status.snapshot());
    const auth = asObject(snapshot.auth);
    return {
      signed_in: auth.session_state === 'active',
      user_email: (auth.email as string | null | undefined) ?? null,
      user_sub: (auth.sub as string | null | undefined) ?? null,
      online: (snapshot.online as boolean | null | undefined) ?? true,
      last_sync_at: (snapshot.last_sync_at as string | null | undefined) ?? null,
    };
  },

  signIn: () => CommandClient.auth.cloud_signin(),
  signOut: () => CommandClient.auth.cloud_signout(),
};
