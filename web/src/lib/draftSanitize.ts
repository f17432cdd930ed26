// The same file is read by the sidecar, which strips every stored draft again.
import allowlistDocument from '../../../sidecar/store/credential_allowlist.json';

/** Engine id to the connection fields that drafts and history may keep. */
export const credentialAllowlist: Readonly<Record<string, readonly string[]>> = Object.freeze(
  Object.fromEntries(
    Object.entries(allowlistDocument as Record<string, unknown>).filter(
      (entry): entry is [string, string[]] => !entry[0].startsWith('_') && Array.isArray(entry[1]),
    ),
  ),
);

/** The engine's allowed fields of `config` that have a value; false and 0 are values. */
export function sanitizeDbConfig(
  engine: string | null | undefined,
  config: Record<string, unknown> | null | undefined,
): Record<string, unknown> {
  const fields = engine ? credentialAllowlist[engine] : undefined;
  if (!fields || !config) return {};
  const kept: Record<string, unknown> = {};
  for (const field of fields) {
    const value = config[field];
    if (value !== undefined && value !== null && value !== '') kept[field] = value;
  }
  return kept;
}
