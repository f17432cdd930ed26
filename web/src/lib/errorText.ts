import { ApiError, lookupErrorCode, safeString, toApiError } from '../api/errors';

export const DEFAULT_ERROR_TITLE = 'Something went wrong';

/** Codes whose hint is better taken from the error itself. */
const DETAIL_HINT_CODES: readonly string[] = [
  'request.invalid',
  'db.invalid_config',
  'gen.config_rejected',
];

/** A failure in words: the catalogue's title and hint, and the backend's reason when it gave one. */
export interface ErrorWords {
  title: string;
  hint: string;
  reason?: string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null;
const usableText = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;

const EXCEPTION_LINE = /^(?:ValueError|TypeError):\s*(.+)$/;
const DOTTED_CODE = /^[a-z][a-z0-9_]*(\.[a-z0-9_]+)+$/i;
// A raw failure text longer than this is a dump, not a reason: it stays for the report.
const MAX_RAW_REASON = 240;

function hintFromDetails(details: unknown): string | undefined {
  if (!isObject(details)) return undefined;
  if (isObject(details.context)) {
    for (const key of ['reason', 'hint', 'field', 'message']) {
      const text = usableText(details.context[key]);
      if (text) return text;
    }
  }
  const field = usableText(details.field);
  if (field) return `Check the “${field}” field.`;
  if (typeof details.traceback === 'string') {
    const lines = details.traceback
      .split(/\r?\n|\r/)
      .map((line) => line.trim())
      .filter(Boolean);
    for (let i = lines.length - 1; i >= 0; i--) {
      const match = EXCEPTION_LINE.exec(lines[i]);
      if (match) return match[1];
    }
  }
  return undefined;
}

/** The failure as a coded error: an `ApiError`, or an error or text that carries a code. */
export function codedError(error: unknown): ApiError | undefined {
  if (error instanceof ApiError) return error;
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : null;
  if (text === null) return undefined;
  const found = toApiError(text);
  return found.code === 'internal' ? undefined : found;
}

function rawReason(error: ApiError): string | undefined {
  const details = error.details;
  const raw =
    isObject(details) && isObject(details.context)
      ? usableText(details.context.rawError)
      : undefined;
  return raw && raw.length <= MAX_RAW_REASON && !raw.includes('\n') ? raw : undefined;
}

/** What to tell the user about a failure; `fallbackTitle` names the action that failed. */
export function errorWords(
  error: unknown,
  fallbackTitle: string = DEFAULT_ERROR_TITLE,
): ErrorWords {
  const coded = codedError(error);
  if (!coded) {
    const text = error instanceof Error ? error.message : safeString(error);
    return { title: fallbackTitle, hint: text };
  }
  const { code } = coded;
  const entry = lookupErrorCode(code);
  const title =
    code === 'internal' && fallbackTitle !== DEFAULT_ERROR_TITLE ? fallbackTitle : entry.title;
  if (DETAIL_HINT_CODES.includes(code)) {
    return { title, hint: coded.reason ?? hintFromDetails(coded.details) ?? entry.hint };
  }
  const reason = coded.reason ?? rawReason(coded);
  return reason && !DOTTED_CODE.test(reason) && reason !== entry.hint
    ? { title, hint: entry.hint, reason }
    : { title, hint: entry.hint };
}

/** A text as a sentence: capital first letter, closing stop. */
function asSentence(text: string): string {
  const trimmed = text.trim();
  if (trimmed === '') return trimmed;
  const capital = trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
  return /[.!?…]$/.test(capital) ? capital : `${capital}.`;
}

/** The words under the title: the reason, then the hint. */
export function errorDetail({ hint, reason }: ErrorWords): string {
  return reason ? `${asSentence(reason)} ${hint}` : hint;
}

/**
 * A failure as one line for the user: for a coded failure the catalogue's title (or
 * `fallbackTitle` when nothing more is known), the reason and the hint, never the code
 * itself; for any other failure its message.
 */
export function errorText(error: unknown, fallbackTitle?: string): string {
  if (!codedError(error)) return error instanceof Error ? error.message : safeString(error);
  const words = errorWords(error, fallbackTitle);
  return `${words.title} — ${errorDetail(words)}`;
}

/** The message of a failure, whatever was thrown, in words for the user. */
export const messageOf = errorText;

/** A failure as an `Error`, for state that holds one. */
export const asError = (error: unknown): Error =>
  error instanceof Error ? error : new Error(String(error));
