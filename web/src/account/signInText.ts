import { ApiError, lookupErrorCode } from '../api';
import { messageOf } from '../lib/errorText';

const JWT_PART = /^[A-Za-z0-9_-]+$/;

/** The shape check of a pasted token; the signature part is left to the sidecar. */
export function looksLikeJwt(text: string): boolean {
  const parts = text.trim().split('.');
  return parts.length === 3 && JWT_PART.test(parts[0]) && JWT_PART.test(parts[1]);
}

function expiredAt(details: unknown): number | undefined {
  if (typeof details !== 'object' || details === null) return undefined;
  const context = (details as Record<string, unknown>).context;
  if (typeof context !== 'object' || context === null) return undefined;
  const at = (context as Record<string, unknown>).expired_at;
  return typeof at === 'number' ? at : undefined;
}

/**
 * What the user reads when a token paste or device start fails; `at` is the token page as
 * shown (its address without the scheme).
 */
export function signInErrorText(error: unknown, at: string): string {
  if (!(error instanceof ApiError)) return messageOf(error);
  switch (error.code) {
    case 'auth.token_invalid':
      return `This token isn't valid for Velquor. Make sure you copied the whole string from ${at}.`;
    case 'auth.token_expired': {
      const seconds = expiredAt(error.details);
      const on =
        seconds === undefined ? '' : ` on ${new Date(seconds * 1000).toLocaleDateString()}`;
      return `This token expired${on}. Generate a new one at ${at}.`;
    }
    case 'auth.token_revoked':
      return `This token was revoked. Generate a new one at ${at}.`;
    case 'auth.session_expired':
    case 'auth.token_orphaned':
      return `This token's session has ended. Generate a new one at ${at}.`;
    case 'auth.hv_unreachable':
      return "Can't reach Velquor servers. Check your internet connection and try again.";
    case 'auth.hv_error':
      return 'Velquor servers returned an unexpected error. Try again in a moment.';
    default:
      return messageOf(error);
  }
}

// The catalogue entry that says why a session ended, by re-show reason; any other reason means
// the cloud no longer took the token as it was.
const ENDED_CODES: Record<string, string> = {
  revoked: 'auth.token_revoked',
  expired: 'auth.token_expired',
};

/** Why the last session ended, as the sign-in view tells it. */
export function sessionEndedText(reShowReason: string): string {
  const code = Object.hasOwn(ENDED_CODES, reShowReason)
    ? ENDED_CODES[reShowReason]
    : 'auth.token_invalid';
  const { title, hint } = lookupErrorCode(code);
  return `${title} — ${hint}`;
}
