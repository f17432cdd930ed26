import { toast } from '../../ui/toast';
import { ApiError, isKnownErrorCode, lookupErrorCode, safeString } from '../../api/errors';
import { openErrorReport } from './ErrorReportDialog';

const DEFAULT_TITLE = 'Something went wrong';

/** Codes whose hint is better taken from the error itself. */
export const DETAIL_HINT_CODES: readonly string[] = [
  'request.invalid',
  'db.invalid_config',
  'gen.config_rejected',
];

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null;
const usableText = (value: unknown): string | undefined =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : undefined;

const EXCEPTION_LINE = /^(?:ValueError|TypeError):\s*(.+)$/;

export function hintFromDetails(details: unknown): string | undefined {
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

/** Shows any caught failure as one error toast; `fallbackTitle` names the failed action. */
export function showErrorToast(error: unknown, fallbackTitle: string = DEFAULT_TITLE): void {
  if (!(error instanceof ApiError)) {
    const description = error instanceof Error ? error.message : safeString(error);
    toast.error(fallbackTitle, { description });
    return;
  }
  const { code } = error;
  const entry = lookupErrorCode(code);
  if (code !== 'internal' && !isKnownErrorCode(code)) {
    console.warn(`Unknown error code from backend: ${code}`);
  }
  const title =
    code === 'internal' && fallbackTitle !== DEFAULT_TITLE ? fallbackTitle : entry.title;
  let hint = entry.hint;
  if (DETAIL_HINT_CODES.includes(code)) {
    const fromError = error.reason ?? hintFromDetails(error.details);
    if (fromError) hint = fromError;
  }
  toast.error(title, {
    description: hint,
    action: error.details ? { label: 'Report', onClick: () => openErrorReport(error) } : undefined,
  });
}
