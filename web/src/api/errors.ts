export class ApiError extends Error {
  declare readonly code: string;
  declare readonly details?: unknown;
  declare readonly reason?: string;

  constructor(code: string, details?: unknown, reason?: string) {
    super(code);
    this.name = 'ApiError';
    Object.defineProperty(this, 'code', { value: code, enumerable: true });
    if (details !== undefined)
      Object.defineProperty(this, 'details', { value: details, enumerable: true });
    const cleaned = cleanReason(reason);
    if (cleaned !== undefined)
      Object.defineProperty(this, 'reason', { value: cleaned, enumerable: true });
  }
}

export interface ErrorCatalogEntry {
  status: number;
  title: string;
  hint: string;
}

const entry = (status: number, title: string, hint: string): ErrorCatalogEntry =>
  Object.freeze({ status, title, hint });

const ErrorCatalog: Readonly<Record<string, ErrorCatalogEntry>> = Object.freeze({
  'db.invalid_config': entry(
    400,
    'Missing connection details',
    'Required fields are missing for this database type.',
  ),
  'db.unreachable': entry(
    502,
    "Can't reach the database",
    'Check the host, port, and network access. Confirm the database accepts connections from this machine.',
  ),
  'db.auth_failed': entry(401, 'Authentication failed', 'Check the username and password.'),
  'db.ssl_required': entry(
    400,
    'SSL is required',
    'This database requires SSL. Enable it in the connection settings.',
  ),
  'db.ssl_failed': entry(
    502,
    'SSL handshake failed',
    'The database refused the SSL handshake. Check the certificate or downgrade settings.',
  ),
  'db.unsupported_schema': entry(
    422,
    'Unsupported schema',
    'The selected tables are missing primary keys or use unsupported column types.',
  ),
  'db.unsupported_kind': entry(
    400,
    "This database isn't supported yet",
    "API Dravin can't connect to this database type yet — support is on the roadmap. Pick a different database to continue.",
  ),
  'db.driver_missing': entry(
    501,
    'Database driver not installed',
    "This installation doesn't include the driver for this database type. Update the app or contact support.",
  ),
  'db.query_failed': entry(
    400,
    'Query failed',
    'The query was rejected by the database. Check syntax and table/column names.',
  ),
  'db.not_connected': entry(
    409,
    'No database connected',
    'The connection was closed or never opened. Reconnect the database and try again.',
  ),
  'gen.template_error': entry(
    500,
    'Code generation failed',
    'The template engine raised an error. Try regenerating; if it persists, report it.',
  ),
  'gen.db_kind_unsupported': entry(
    400,
    "Generation isn't available for this database yet",
    'You can connect and browse this database, but API generation for it is still in development.',
  ),
  'gen.schema_incompatible': entry(
    422,
    'Schema is incompatible',
    "The schema can't be expressed in the selected API style. Try a different API type or adjust selected tables.",
  ),
  'gen.bundle_name_taken': entry(
    409,
    'Bundle name already in use',
    'Pick a different bundle name.',
  ),
  'gen.no_tables_selected': entry(
    400,
    'Select at least one table',
    'Generation requires one or more tables (or a custom query).',
  ),
  'gen.config_rejected': entry(
    422,
    "These settings can't be generated together",
    'One setting conflicts with another. The message below names the setting to change.',
  ),
  'preview.port_conflict': entry(
    409,
    'Port is already in use',
    'Another process is using this port. Stop it or let Dravin pick another.',
  ),
  'preview.sandbox_denied': entry(
    422,
    'Sandbox blocked the preview',
    "macOS sandbox refused the subprocess. Try VELQUOR_SANDBOX=off if you're debugging.",
  ),
  'preview.crashed': entry(
    500,
    'Preview server crashed',
    'The subprocess exited unexpectedly. Check server logs.',
  ),
  'preview.start_timeout': entry(
    504,
    "Preview didn't start in time",
    "The server didn't bind its port within the timeout. Check the generated code.",
  ),
  'deploy.s3_upload_failed': entry(
    507,
    "Couldn't upload artifact",
    'S3 upload failed. Try again; if it persists, contact support.',
  ),
  'deploy.hv_publish_failed': entry(
    502,
    'Halvorn publish failed',
    "Couldn't publish to Halvorn. Try again or check the connection.",
  ),
  'deploy.quota_exceeded': entry(
    507,
    'Storage quota exceeded',
    "Your plan's storage quota is exceeded. Upgrade or remove old artifacts.",
  ),
  'auth.token_expired': entry(401, 'Session expired', 'Sign in again to continue.'),
  'auth.token_invalid': entry(401, 'Invalid credentials', 'Sign in again.'),
  'auth.token_revoked': entry(
    401,
    'Session was revoked',
    'This session was revoked. Sign in again.',
  ),
  'auth.token_orphaned': entry(
    401,
    'Session no longer exists',
    'The session record is gone. Sign in again.',
  ),
  'auth.session_expired': entry(
    401,
    'Session reached its limit',
    'This session hit its maximum lifetime. Sign in again.',
  ),
  'auth.hv_unreachable': entry(
    502,
    "Can't reach Velquor servers",
    'Check your internet connection and try again.',
  ),
  'auth.hv_error': entry(
    502,
    'Sign-in service error',
    'Velquor servers returned an unexpected error. Try again in a moment.',
  ),
  'auth.cognito_unavailable': entry(
    502,
    'Sign-in service unavailable',
    "Couldn't reach the sign-in service. Try again in a moment.",
  ),
  'auth.forbidden': entry(403, 'Not allowed', "This account doesn't have access to that resource."),
  'drafts.not_found': entry(
    404,
    'Draft not found',
    'The draft may have been deleted on another device.',
  ),
  'drafts.cap_reached': entry(
    409,
    'Draft limit reached',
    'Delete unused drafts to make room for new ones.',
  ),
  'drafts.sync_conflict': entry(
    409,
    'Draft conflict',
    'Another device modified this draft. Reload to see the latest version.',
  ),
  'drafts.save_failed': entry(
    500,
    "Couldn't save draft",
    "The draft couldn't be saved. Auto-save will retry.",
  ),
  'fs.invalid_path': entry(
    400,
    'Invalid file path',
    'The path must be a full path to a file or folder.',
  ),
  'fs.outside_allowed': entry(
    403,
    'File is outside the bundles',
    'Only files inside generated bundles can be opened.',
  ),
  'fs.not_found': entry(
    404,
    'File not found',
    'The file or folder no longer exists. Regenerate the bundle or pick another file.',
  ),
  'fs.permission_denied': entry(
    403,
    'Permission denied',
    "This file can't be read with your account's permissions.",
  ),
  'fs.not_a_directory': entry(400, 'Not a folder', 'Pick a folder to list its files.'),
  'fs.not_a_file': entry(400, 'Not a file', 'Pick a regular file to open it.'),
  'fs.too_large': entry(
    413,
    'File is too large',
    'Files over 2 MiB are not shown here. Open it from the bundle folder instead.',
  ),
  'fs.not_text': entry(
    415,
    'Not a text file',
    'Only UTF-8 text files can be shown. Open it from the bundle folder instead.',
  ),
  'fs.too_many_entries': entry(
    413,
    'Folder is too large',
    'This folder holds too many files to list here. Open it from the bundle folder instead.',
  ),
  'fs.io_error': entry(500, "Couldn't read the file", 'Reading from disk failed. Try again.'),
  'sidecar.invalid_params': entry(
    400,
    'Invalid request',
    'The request had missing or malformed values. The details name the value to fix.',
  ),
  'sidecar.invalid_frame': entry(
    400,
    'Malformed request',
    'The background service could not read the request. Try again; if it persists, report it.',
  ),
  'sidecar.unknown_method': entry(
    501,
    'Not available in this version',
    "The background service doesn't offer this action. Update the app.",
  ),
  'sidecar.subscription_required': entry(
    400,
    'Needs a stream',
    'This action only answers over a stream. Try again from the tester.',
  ),
  'sidecar.unserializable_result': entry(
    500,
    "Couldn't send the result",
    'The background service produced a result it could not send. Report it if it persists.',
  ),
  'sidecar.internal': entry(
    500,
    'Background service error',
    'The background service failed on this request. Try again; if it persists, report it.',
  ),
  'request.invalid': entry(
    400,
    'Invalid request',
    'Some required fields are missing or malformed.',
  ),
  internal: entry(
    500,
    'Something went wrong',
    'An unexpected error occurred. If it persists, contact support.',
  ),
});

export function isKnownErrorCode(code: string): boolean {
  return typeof code === 'string' && Object.hasOwn(ErrorCatalog, code);
}

export function lookupErrorCode(code: string): ErrorCatalogEntry {
  return isKnownErrorCode(code) ? ErrorCatalog[code] : ErrorCatalog.internal;
}

function cleanReason(reason: unknown): string | undefined {
  if (typeof reason !== 'string') return undefined;
  const trimmed = reason.trim();
  return trimmed === '' ? undefined : trimmed;
}

/** String conversion that cannot throw, for values such as `Object.create(null)`. */
export function safeString(value: unknown): string {
  try {
    return String(value);
  } catch {
    return Object.prototype.toString.call(value);
  }
}

const internal = (raw: string) => new ApiError('internal', { context: { rawError: raw } });

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null;

const SIDECAR_PREFIX = 'sidecar returned error: ';
const DOTTED_CODE = /^[a-z][a-z0-9_]*(\.[a-z0-9_]+)+$/i;

function fromObject(value: Record<string, unknown>): ApiError | undefined {
  if (typeof value.code !== 'string') return undefined;
  return new ApiError(value.code, value.details, value.reason as string | undefined);
}

function fromText(text: string): ApiError {
  const brace = text.indexOf('{');
  if (brace >= 0) {
    try {
      const parsed: unknown = JSON.parse(text.slice(brace));
      const found = isObject(parsed) ? fromObject(parsed) : undefined;
      if (found) return found;
    } catch {
      // not JSON up to the end: the plainer forms below decide
    }
  }
  if (text.startsWith(SIDECAR_PREFIX)) {
    const code = text.slice(SIDECAR_PREFIX.length).trim();
    if (code !== '') return new ApiError(code);
  }
  const trimmed = text.trim();
  if (DOTTED_CODE.test(trimmed)) return new ApiError(trimmed);
  return internal(text);
}

/** Reduces any rejection value to an `ApiError`; never throws. */
export function toApiError(rejection: unknown): ApiError {
  try {
    if (isObject(rejection)) {
      const found = fromObject(rejection);
      if (found) return found;
      if (typeof rejection.message === 'string') return fromText(rejection.message);
    } else if (typeof rejection === 'string') {
      return fromText(rejection);
    }
  } catch {
    // a throwing getter or proxy: fall through to the plain conversion
  }
  return internal(safeString(rejection));
}
