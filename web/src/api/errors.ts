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
  'gen.not_found': entry(
    404,
    'Bundle not found on this machine',
    "This generation's files are no longer here. Regenerate it, or pick it up again from the cloud console.",
  ),
  'gen.artifact_not_found': entry(
    404,
    'Generated archive not found',
    'The archive of this generation no longer exists. Regenerate the API to make a new one.',
  ),
  'gen.artifact_too_large': entry(
    413,
    'Generated archive is too large',
    'The archive is too large to load here. Save it to a folder instead.',
  ),
  'gen.invalid_destination': entry(
    400,
    "Can't save there",
    'Pick an existing folder that you can write to.',
  ),
  'gen.destination_exists': entry(
    409,
    'File already exists',
    'Nothing was overwritten. Pick another file name or folder.',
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
  'preview.spawn_failed': entry(
    500,
    "Couldn't start the preview",
    "The server process couldn't be started. Check that the bundle's files are intact, then try again.",
  ),
  'preview.not_found': entry(
    404,
    'Preview server not found',
    "The server was stopped, or the app's background service restarted. Start it again.",
  ),
  'preview.not_running': entry(409, "Preview hasn't started", 'Start the preview server first.'),
  'preview.invalid_name': entry(
    400,
    'Invalid bundle name',
    'Use the name of a generated bundle, not a path.',
  ),
  'preview.bundle_not_found': entry(
    404,
    'Bundle not found',
    'No generated bundle matches this preview. Generate the API again, then start the preview.',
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
  'auth.token_revoked': entry(401, 'Session was revoked', 'Sign in again.'),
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
  'history.not_found': entry(
    404,
    'Generation not found',
    'This generation is no longer in the history. It may have been deleted or removed by the retention setting.',
  ),
  'store.unavailable': entry(
    503,
    "Local data can't be opened",
    "The app's local database couldn't be opened. Check the free disk space and the permissions of the app's data folder, then restart the app.",
  ),
  'store.failed': entry(
    500,
    "Couldn't update local data",
    "The app's local database couldn't complete the change. Try again; if it persists, restart the app.",
  ),
  'settings.invalid_retention': entry(
    400,
    'Unknown retention period',
    'Keep history for 7, 30 or 90 days, or forever.',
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
  'fs.forbidden': entry(
    403,
    'Folder is outside the bundles',
    'Only generated or picked-up bundles can be previewed. Pick the folder of one.',
  ),
  'fs.not_a_bundle': entry(
    400,
    'Not a bundle',
    'Pick the folder of a generated bundle or its zip archive.',
  ),
  'grpc.unreachable': entry(
    502,
    "Can't reach the gRPC server",
    'Check the address and port and that the server is running. Turn TLS on or off to match the server.',
  ),
  'grpc.not_connected': entry(
    409,
    'Not connected',
    "The gRPC connection was closed, or the app's background service restarted. Connect again.",
  ),
  'grpc.reflection_unavailable': entry(
    501,
    'Server reflection is off',
    "The server doesn't offer reflection, so its methods can't be listed. Enable reflection on the server.",
  ),
  'grpc.reflection_failed': entry(
    502,
    "Couldn't read the server's methods",
    "The server's reflection service failed or gave an incomplete answer. Check the server's logs, then connect again.",
  ),
  'grpc.unknown_method': entry(
    404,
    'Method not found',
    'The server has no such method. Pick one from its method list.',
  ),
  'grpc.wrong_method_kind': entry(
    400,
    'Wrong call type for this method',
    'Call the method as what it is: unary, server stream, client stream or bidirectional stream.',
  ),
  'grpc.tls_file_unreadable': entry(
    400,
    "Can't read a TLS file",
    'A certificate or key chosen in the TLS settings is missing or unreadable. Pick it again.',
  ),
  'grpc.tls_file_invalid': entry(
    400,
    'TLS file not usable',
    'Certificates and keys must be unencrypted PEM files (text that starts with -----BEGIN), and the client certificate must match its key.',
  ),
  'grpc.tls_key_pair_incomplete': entry(
    400,
    'Client certificate and key go together',
    'Mutual TLS needs both the client certificate and its key. Pick both in the TLS settings, or clear both.',
  ),
  // How a gRPC call ended: "grpc." and its status name in lower case.
  'grpc.cancelled': entry(499, 'Call cancelled', 'The call was cancelled before it finished.'),
  'grpc.unknown': entry(
    500,
    'Server error',
    "The server failed with an error it didn't name. Check the server's logs.",
  ),
  'grpc.invalid_argument': entry(
    400,
    'Invalid request message',
    "The request was rejected. Check its fields against the method's input type.",
  ),
  'grpc.deadline_exceeded': entry(
    504,
    'Call timed out',
    'The deadline passed before the server answered. Raise the deadline or try again.',
  ),
  'grpc.not_found': entry(
    404,
    'Not found',
    'The server found nothing for this request. Check the identifiers in the message.',
  ),
  'grpc.already_exists': entry(
    409,
    'Already exists',
    'The server already holds what this request tries to create.',
  ),
  'grpc.permission_denied': entry(
    403,
    'Permission denied',
    'The server refused this call for this caller. Check the credentials sent in the metadata.',
  ),
  'grpc.resource_exhausted': entry(
    429,
    'Server limit reached',
    'The server ran out of a resource or quota, or the message is too large. Wait and try again, or send less.',
  ),
  'grpc.failed_precondition': entry(
    400,
    'Precondition failed',
    "The server can't run this call in its current state. Change that state, then try again.",
  ),
  'grpc.aborted': entry(
    409,
    'Call aborted',
    'The server aborted the call, often because of a conflict with another call. Try again.',
  ),
  'grpc.out_of_range': entry(
    400,
    'Value out of range',
    'A value in the request is outside the range the server accepts.',
  ),
  'grpc.unimplemented': entry(
    501,
    'Method not implemented',
    "The server doesn't implement this method.",
  ),
  'grpc.internal': entry(
    500,
    'Server internal error',
    "The server failed while handling the call. Check the server's logs.",
  ),
  'grpc.unavailable': entry(
    503,
    'Server unavailable',
    "The server can't take the call right now. Check that it is running, then try again.",
  ),
  'grpc.data_loss': entry(500, 'Data lost', 'The server reports lost or corrupted data.'),
  'grpc.unauthenticated': entry(
    401,
    'Not authenticated',
    'The server needs valid credentials. Send them in the metadata.',
  ),
  'mcp.preview_not_found': entry(
    404,
    'MCP preview not running',
    "The MCP preview was stopped, or the app's background service restarted. Start the preview again.",
  ),
  'pickup.download_refused': entry(
    400,
    'Download address refused',
    'Bundles are downloaded only over https from the cloud service. Start the pickup again from the cloud console.',
  ),
  'pickup.digest_mismatch': entry(
    502,
    "Download doesn't match",
    'The downloaded bundle differs from the one the cloud service describes. Try the pickup again.',
  ),
  'pickup.bad_archive': entry(
    422,
    "Download isn't a valid archive",
    'The downloaded bundle is not a readable zip archive. Try the pickup again.',
  ),
  'pickup.unsafe_archive': entry(
    422,
    'Unsafe bundle archive',
    'The archive holds paths, links or sizes that could write outside its folder, so it was not unpacked.',
  ),
  'pickup.not_found': entry(
    404,
    'Picked-up bundle not found',
    'This bundle is no longer on this machine. Pick it up again from the cloud console.',
  ),
  'pickup.bad_manifest': entry(
    500,
    'Picked-up bundle is damaged',
    "Its manifest can't be read. Pick the bundle up again from the cloud console.",
  ),
  'ipc.frame_too_large': entry(
    413,
    'Answer too large',
    'The answer is larger than the app can carry in one message. Ask for less, such as fewer rows.',
  ),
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
