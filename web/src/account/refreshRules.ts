import { ApiError } from '../api';

export const REFRESH_INTERVAL_MS = 6 * 60 * 60 * 1000;
export const FOCUS_THRESHOLD_MS = 60 * 60 * 1000;
export const EXPIRY_LEAD_MS = 60 * 60 * 1000;
export const RETRY_DELAY_MS = 5 * 60 * 1000;

export type ForceReason = 'token-revoked' | 'orphaned' | 'expired';

const FORCE_REASONS: Record<string, ForceReason> = {
  'auth.token_revoked': 'token-revoked',
  'auth.token_orphaned': 'orphaned',
  'auth.token_invalid': 'orphaned',
  'auth.session_expired': 'expired',
  'auth.token_expired': 'expired',
};

/** The reason a refresh failure ends the session, or null when it is transient. */
export function forceReasonOf(error: unknown): ForceReason | null {
  if (!(error instanceof ApiError)) return null;
  return Object.hasOwn(FORCE_REASONS, error.code) ? FORCE_REASONS[error.code] : null;
}

/** What the sign-in view is told about why the session ended. */
export function reShowReasonOf(
  reason: string,
): 'revoked' | 'sub-mismatch' | 'tampered' | 'expired' {
  if (reason === 'token-revoked') return 'revoked';
  if (reason === 'sub-mismatch') return 'sub-mismatch';
  if (reason === 'expired') return 'expired';
  return 'tampered';
}

/** Delay of the run one hour before expiry, or null when the regular interval covers it. */
export function preExpiryDelay(expSeconds: number, now: number): number | null {
  const delay = expSeconds * 1000 - EXPIRY_LEAD_MS - now;
  return delay > 0 && delay < REFRESH_INTERVAL_MS ? delay : null;
}

/** A transient failure is retried soon only while a known expiry is near. */
export function shouldRetry(expSeconds: number | null, now: number): boolean {
  if (expSeconds === null) return false;
  const left = expSeconds * 1000 - now;
  return left > 0 && left < REFRESH_INTERVAL_MS;
}
