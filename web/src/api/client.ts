import { invoke, listen, type Unlisten } from './bridge';
import { toApiError } from './errors';

type Args = Record<string, unknown>;
type Obj = Record<string, unknown>;

const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null;

/** Invokes one shell command; every failure comes out as an `ApiError`. */
export async function callCommand<T = unknown>(cmd: string, args?: Args): Promise<T> {
  try {
    return (await invoke(cmd, args)) as T;
  } catch (error) {
    throw toApiError(error);
  }
}

const call = callCommand;
const ignoreResult = async (result: Promise<unknown>): Promise<void> => {
  await result;
};

export class NotImplementedError extends Error {
  constructor(stub: string) {
    super(`Native command not implemented yet: ${stub}`);
    this.name = 'NotImplementedError';
  }
}

const stub = (name: string) => () => Promise.reject(new NotImplementedError(`dravin.${name}`));

export interface StreamSubscription {
  readonly id: string;
  readonly stream: AsyncIterable<unknown>;
  sendFrame(payload: unknown): Promise<unknown>;
  end(): Promise<unknown>;
  cancel(): Promise<void>;
}

async function subscribe(cmd: string, payload: unknown): Promise<StreamSubscription> {
  const id = await call<string>('stream_open', { cmd, payload });
  const itemEvent = `sub:${id}`;

  const queue: unknown[] = [];
  let reader: ((result: IteratorResult<unknown>) => void) | undefined;
  let ended = false;
  let detached = false;
  const unlistens: Unlisten[] = [];

  const detach = () => {
    detached = true;
    for (const unlisten of unlistens.splice(0)) unlisten();
  };
  const finish = () => {
    ended = true;
    const pending = reader;
    reader = undefined;
    pending?.({ value: undefined, done: true });
  };

  // Both listeners are registered in the same turn as the reply of stream_open, so an
  // item the shell emits right after its reply cannot slip in between.
  const registrations = [
    listen(itemEvent, (item) => {
      if (detached) return;
      const pending = reader;
      reader = undefined;
      if (pending) pending({ value: item, done: false });
      else queue.push(item);
    }),
    listen(`${itemEvent}:end`, () => {
      if (detached) return;
      finish();
      detach();
    }),
  ];
  const settled = await Promise.allSettled(registrations);
  for (const result of settled) {
    if (result.status === 'fulfilled') {
      // An end event during registration has already detached: drop this one at once.
      if (detached) result.value();
      else unlistens.push(result.value);
    }
  }
  const failed = settled.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failed) {
    detach();
    // Nobody can read this stream any more; do not leave it running in the shell.
    call('stream_cancel', { subId: id }).catch(() => undefined);
    throw toApiError(failed.reason);
  }

  const iterator: AsyncIterator<unknown> = {
    next() {
      if (queue.length > 0) return Promise.resolve({ value: queue.shift(), done: false });
      if (ended || detached) return Promise.resolve({ value: undefined, done: true });
      return new Promise((resolve) => {
        reader = resolve;
      });
    },
    return() {
      detach();
      finish();
      return Promise.resolve({ value: undefined, done: true });
    },
  };

  return {
    id,
    stream: { [Symbol.asyncIterator]: () => iterator },
    sendFrame: (framePayload) => call('stream_send_frame', { subId: id, payload: framePayload }),
    end: () => call('stream_end', { subId: id }),
    async cancel() {
      await call('stream_cancel', { subId: id });
      detach();
      finish();
    },
  };
}

function decodeBase64(text: unknown): Uint8Array {
  if (typeof text !== 'string') {
    throw new DOMException('The artifact has no zip_base64 text.', 'InvalidCharacterError');
  }
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const generateKeys: Record<string, string> = {
  api_type: 'apiType',
  table_name: 'tableName',
  table_names: 'tableNames',
  bundle_name: 'bundleName',
  selected_columns: 'selectedColumns',
  selected_columns_by_table: 'selectedColumnsByTable',
  custom_query: 'customQuery',
  endpoint_name: 'endpointName',
  schema: 'schema',
  schemas: 'schemas',
  columns_by_table: 'columnsByTable',
  field_mapping_by_table: 'fieldMappingByTable',
  mutation_policy_by_table: 'mutationPolicyByTable',
  masked_columns_by_table: 'maskedColumnsByTable',
  omitted_columns_by_table: 'omittedColumnsByTable',
  enable_audit: 'enableAudit',
  enable_rollback: 'enableRollback',
  db_role: 'dbRole',
  abac_policy: 'abacPolicy',
};

function renameGenerateRequest(request: Obj): Args {
  const args: Args = {};
  for (const [snake, camel] of Object.entries(generateKeys)) {
    if (Object.hasOwn(request, snake) && request[snake] !== undefined) args[camel] = request[snake];
  }
  return args;
}

interface TablePair {
  schema?: unknown;
  table?: unknown;
}
interface CountOptions {
  noCache?: boolean;
}
const countArgs = (pairs: TablePair[], options?: CountOptions): Args => ({
  pairs: pairs.map(({ schema, table }) => ({ schema, table })),
  noCache: options?.noCache ?? false,
});

/** Throws a plain error carrying `error` when a successful result reports one. */
function throwResultError(result: unknown, onlyText: boolean): void {
  if (!isObject(result) || !Object.hasOwn(result, 'error')) return;
  if (onlyText && typeof result.error !== 'string') return;
  throw new Error(String(result.error));
}

export const CommandClient = {
  auth: {
    login: (email: string, password: string) => call('auth_login', { email, password }),
    logout: () => call('auth_logout'),
    cloud_signin: () => call('auth_cloud_signin'),
    cloud_signout: () => call('auth_cloud_signout'),
    session: () => call('auth_session'),
    clearJwt: () => ignoreResult(call('auth_clear_jwt')),
    refresh: () => call('auth_refresh'),
    deviceStart: ({ deviceFingerprint }: { deviceFingerprint: string }) =>
      call('auth_device_start', { fingerprint: deviceFingerprint }),
    devicePoll: ({ deviceCode }: { deviceCode: string }) =>
      call('auth_device_poll', { code: deviceCode }),
    pasteToken: ({ jwt, replace }: { jwt: string; replace?: boolean | null }) =>
      call('auth_paste_token', { jwt, replace: replace ?? false }),
    revoke: () => ignoreResult(call('auth_revoke')),
    async desktopExchange({
      code,
      verifier,
      replace,
    }: {
      code: string;
      verifier: string;
      replace?: boolean;
    }) {
      const result = await call('auth_complete_desktop_exchange', { code, verifier, replace });
      throwResultError(result, false);
      return result;
    },
    async openSignInUrl(url: string): Promise<void> {
      throwResultError(await call('auth_open_signin_url', { url }), true);
    },
  },
  db: {
    listSupported: () => call('db_list_supported'),
    connect: (databaseType: string, connectionParams: unknown) =>
      call('db_connect', { databaseType, connectionParams }),
    validate: (databaseType: string, connectionParams: unknown) =>
      call('db_validate', { databaseType, connectionParams }),
    schemas: () => call('db_schemas'),
    tables: (schemas?: unknown) => call('db_tables', { schemas }),
    columns: (tableName: string, schema?: string | null) =>
      call('db_columns', { tableName, schema }),
    validateQuery: (query: string) => call('db_validate_query', { query }),
    previewQuery: (query: string, limit?: number) => call('db_preview_query', { query, limit }),
    rowCounts: async (pairs: TablePair[], options?: CountOptions) =>
      call('db_row_counts', countArgs(pairs, options)),
    columnCounts: async (pairs: TablePair[], options?: CountOptions) =>
      call('db_column_counts', countArgs(pairs, options)),
  },
  gen: {
    generate: async (request: Obj) => call('gen_generate', renameGenerateRequest(request)),
    /** To `destination`; without one, into the user's download folder as `fileName`. */
    saveArtifact: (artifactPath: string, destination?: string, fileName?: string) =>
      call('gen_save_artifact', { artifactPath, destination, fileName }),
    async readArtifactZip(artifactPath: string): Promise<Uint8Array> {
      const result = await call('gen_read_artifact_zip', { artifactPath });
      return decodeBase64(isObject(result) ? result.zip_base64 : undefined);
    },
    pickup: (downloadUrl: string, generationId: string, apiType: string) =>
      call('gen_pickup', { downloadUrl, generationId, apiType }),
    publish: (request: Obj) =>
      call('gen_publish', {
        generationId: request.generation_id,
        bundleName: request.bundle_name,
        apiType: request.api_type,
        userSub: request.user_sub ?? null,
      }),
  },
  servers: {
    start: (args: Args) => call('servers_start', args),
    stop: (args: Args) => call('servers_stop', args),
    setExposure: (args: Args) => call('servers_set_exposure', args),
    rename: (args: Args) => call('servers_rename', args),
    restart: (args: Args) => call('servers_restart', args),
    findConflict: (args: Args) => call('servers_find_conflict', args),
    proxyRequest: (args: Args) => call('servers_proxy_request', args),
    list: () => call('servers_list'),
    active: () => call('servers_active'),
  },
  history: {
    list: (payload?: unknown) => call('history_list', { payload }),
    get: (genId: string) => call('history_get', { genId }),
    delete: (genId: string) => call('history_delete', { genId }),
    sync: () => call('history_sync'),
    findByCloudGenId: (generationId: string) =>
      call('history_find_by_cloud_gen_id', { generationId }),
    regenerate: (args: { generationId: string }) => call('history_regenerate', args),
    diffGenerated: (args: { generationId: string }) => call('history_diff_generated', args),
  },
  settings: {
    getRetention: () => call('settings_get_retention'),
    setRetention: (retention: string) => call('settings_set_retention', { retention }),
    clearHistory: () => call('settings_clear_history'),
  },
  status: {
    snapshot: () => call('status_snapshot'),
  },
  proxy: {
    url: (path: string) => call<string>('proxy_url', { path }),
    port: () => call<number>('proxy_port'),
  },
  fs: {
    readTextFile: ({ path }: { path: string }) => call('fs_read_text_file', { path }),
    listDir: ({ path }: { path: string }) => call('fs_list_dir', { path }),
  },
  dravin: {
    swaggerSpec: (tableName: string) => call('dravin_swagger_spec', { tableName }),
    soapWsdl: (tableName: string) => call('dravin_soap_wsdl', { tableName }),
    readPickupManifest: (generationId: string) =>
      call('dravin_read_pickup_manifest', { generationId }),
    listDatabases: stub('listDatabases'),
    connect: stub('connect'),
    listTables: stub('listTables'),
    getTableColumns: stub('getTableColumns'),
    previewQuery: stub('previewQuery'),
    generate: stub('generate'),
    deploy: stub('deploy'),
    stopServer: stub('stopServer'),
    serverStatus: stub('serverStatus'),
    saveArtifact: stub('saveArtifact'),
    health: stub('health'),
  },
  grpc: {
    connect: (request: {
      target_url: string;
      tls: boolean;
      ca_cert_path?: string;
      client_cert_path?: string;
      client_key_path?: string;
    }) =>
      call('grpc_connect', {
        targetUrl: request.target_url,
        tls: request.tls,
        caCertPath: request.ca_cert_path,
        clientCertPath: request.client_cert_path,
        clientKeyPath: request.client_key_path,
      }),
    list_methods: (request: { connection_id: string }) =>
      call('grpc_list_methods', { connectionId: request.connection_id }),
    describe_method: (request: { connection_id: string; method: string }) =>
      call('grpc_describe_method', { connectionId: request.connection_id, method: request.method }),
    invoke_unary: (request: {
      connection_id: string;
      method: string;
      request_json: unknown;
      metadata: [string, string][];
      deadline_ms: number;
    }) =>
      call('grpc_invoke_unary', {
        connectionId: request.connection_id,
        method: request.method,
        requestJson: request.request_json,
        metadata: request.metadata,
        deadlineMs: request.deadline_ms,
      }),
    disconnect: (request: { connection_id: string }) =>
      call('grpc_disconnect', { connectionId: request.connection_id }),
  },
  schemaCache: {
    get: (payload: unknown) => call('schema_cache_get', { payload }),
    put: (payload: unknown) => call('schema_cache_put', { payload }),
    invalidate: (payload: unknown) => call('schema_cache_invalidate', { payload }),
  },
  mcpInspector: {
    start: (request: Obj) =>
      call('mcp_preview_start', {
        bundleDir: request.bundleDir,
        bundleName: request.bundleName,
        dbPassword: request.dbPassword,
        role: request.role,
      }),
    send: (request: Obj) =>
      call('mcp_preview_send', { previewId: request.previewId, message: request.message }),
    stop: (request: Obj) => call('mcp_preview_stop', { previewId: request.previewId }),
    clientConfig: (request: Obj) =>
      call('mcp_client_config', {
        bundleDir: request.bundleDir,
        bundleName: request.bundleName,
        dbConfig: request.dbConfig,
      }),
  },
  policyFoundation: {
    get: () => call('policy_foundation_get'),
    save: (request: { attributeSchema?: unknown }) =>
      call('policy_foundation_put', { attributeSchema: request.attributeSchema }),
  },
  drafts: {
    async list(includeDeleted?: boolean): Promise<unknown> {
      const result = await call('drafts_list', { includeDeleted: includeDeleted ?? false });
      return isObject(result) ? result.drafts : undefined;
    },
    async get(draftId: string): Promise<unknown> {
      const result = await call('drafts_get', { draftId });
      return isObject(result) && result.error ? null : result;
    },
    save: (payload: unknown) => call('drafts_save', { payload }),
    delete: (draftId: string) => ignoreResult(call('drafts_delete', { draftId })),
    restore: (draftId: string) => call('drafts_restore', { draftId }),
    syncAll: () => call('drafts_sync_all'),
    startSyncingAs: (ownerSub: string) => call('drafts_start_syncing_as', { ownerSub }),
    async listConflicts(): Promise<unknown[]> {
      const result = await call('drafts_list_conflicts');
      const conflicts = isObject(result) ? result.conflicts : undefined;
      return Array.isArray(conflicts) ? conflicts : [];
    },
    resolveConflict: (draftId: string, winner: string) =>
      call('drafts_resolve_conflict', { draftId, winner }),
  },
  halvorn: {
    listWorkspaces: () => call('hv_list_workspaces'),
    listProjects: (workspaceId: string) => call('hv_list_projects', { workspaceId }),
    health: () => call('hv_health').catch(() => ({ ok: false })),
    async publish(request: {
      workspaceId: string;
      artifactPath?: string | null;
      artifactZip?: ArrayLike<number> | null;
      name: string;
      version?: string;
      description?: string;
      metadata?: unknown;
      projectId?: string;
    }) {
      const { artifactPath, artifactZip } = request;
      // Without a path the bytes are required: Array.from rejects a missing list.
      const source = artifactPath
        ? { artifactPath, artifactZip: null }
        : { artifactPath: null, artifactZip: Array.from(artifactZip as ArrayLike<number>) };
      return call('hv_publish_artifact', {
        workspaceId: request.workspaceId,
        ...source,
        name: request.name,
        version: request.version,
        description: request.description,
        metadata: request.metadata,
        projectId: request.projectId,
      });
    },
    saveDraft: (request: Obj) =>
      call('hv_save_draft', {
        workspaceId: request.workspaceId,
        files: request.files,
        name: request.name,
        version: request.version,
        description: request.description,
        metadata: request.metadata,
        draftId: request.draftId,
        wizardState: request.wizardState,
      }),
    draftArtifactsAvailable: () => call('hv_draft_artifacts_available').catch(() => false),
    getUrl: () => call('hv_get_url'),
    readArtifactFiles: (artifactPath: string) => call('hv_read_artifact_files', { artifactPath }),
    deploy: (request: Obj) =>
      call('hv_deploy', {
        workspaceId: request.workspaceId,
        projectId: request.projectId,
        artifactId: request.artifactId,
        targetType: request.targetType,
        envOverrides: request.envOverrides ?? {},
      }),
  },
  subscribe,
  openExternalUrl: (url: string) => call('open_external_url', { url }),
};
