export interface DbConfig {
  host: string;
  port: string;
  database: string;
  username: string;
  password: string;
  account: string;
  warehouse: string;
  schema: string;
  role: string;
  region: string;
  accessKeyId: string;
  secretAccessKey: string;
  /** Absent means SSL is wanted. */
  useSsl?: boolean;
}

export const emptyDbConfig = (): DbConfig => ({
  host: '',
  port: '',
  database: '',
  username: '',
  password: '',
  account: '',
  warehouse: '',
  schema: '',
  role: '',
  region: '',
  accessKeyId: '',
  secretAccessKey: '',
});

export type ConnectionStatus = 'idle' | 'testing' | 'success' | 'error';

export interface ConnectionValidation {
  latencyMs?: number;
  serverInfo?: string;
  method?: string;
  sslModeUsed?: string;
  sslFallbackError?: string;
  error?: string;
}

export interface InsecureConnectionAck {
  acceptedAt: number;
  host: string;
  sslModeUsed: string;
  reason: 'server_rejected' | 'user_disabled';
}

export const isUnencrypted = (validation: ConnectionValidation | null | undefined): boolean =>
  validation?.sslModeUsed === 'disable';

/** Keeps the fields of a `db_validate` answer that the wizard reads. */
export function validationFrom(result: unknown): ConnectionValidation {
  const r = (typeof result === 'object' && result !== null ? result : {}) as Record<
    string,
    unknown
  >;
  const out: ConnectionValidation = {};
  if (typeof r.latencyMs === 'number') out.latencyMs = r.latencyMs;
  for (const key of ['serverInfo', 'method', 'sslModeUsed', 'sslFallbackError'] as const) {
    if (r[key] !== undefined && r[key] !== null) out[key] = String(r[key]);
  }
  return out;
}

/** The engine id and connection fields the database commands take. */
export function connectionParams(
  engine: string,
  config: DbConfig,
): { databaseType: string; connectionParams: Record<string, string> } {
  const params: Record<string, string> = {
    host: config.host,
    port: config.port,
    database: config.database,
    username: config.username,
    password: config.password,
  };
  if (engine === 'snowflake') {
    Object.assign(params, {
      account: config.account,
      warehouse: config.warehouse,
      schema: config.schema,
      role: config.role,
    });
  } else if (engine === 'dynamodb') {
    Object.assign(params, {
      region: config.region,
      accessKeyId: config.accessKeyId,
      secretAccessKey: config.secretAccessKey,
    });
  } else if (config.useSsl === false) {
    params.sslmode = 'disable';
  }
  return { databaseType: engine, connectionParams: params };
}

// Engines whose schemas are the server's databases: the form names one of them.
const SCHEMA_IS_DATABASE = new Set(['mysql']);

/**
 * The schema a fresh connection starts with. Where schemas are databases, the database the form
 * names (none when the server does not list it); elsewhere "public", else the first non-system one.
 */
export function defaultSchema(
  schemas: readonly string[],
  engine?: string | null,
  database = '',
): string[] {
  if (schemas.length === 0) return [];
  const named = database.trim();
  if (engine && SCHEMA_IS_DATABASE.has(engine) && named !== '') {
    const found =
      schemas.find((s) => s === named) ??
      schemas.find((s) => s.toLowerCase() === named.toLowerCase());
    return found === undefined ? [] : [found];
  }
  if (schemas.includes('public')) return ['public'];
  const system = /^(information_schema|pg_|mysql|sys|performance_schema)/i;
  return [schemas.find((s) => !system.test(s)) ?? schemas[0]];
}
