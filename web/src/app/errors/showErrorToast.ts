import { toast } from '../../ui/toast';
import { isKnownErrorCode } from '../../api/errors';
import { DEFAULT_ERROR_TITLE, codedError, errorDetail, errorWords } from '../../lib/errorText';
import { openErrorReport } from './ErrorReportDialog';

/** Shows any caught failure as one error toast; `fallbackTitle` names the failed action. */
export function showErrorToast(error: unknown, fallbackTitle: string = DEFAULT_ERROR_TITLE): void {
  const coded = codedError(error);
  if (coded && coded.code !== 'internal' && !isKnownErrorCode(coded.code)) {
    console.warn(`Unknown error code from backend: ${coded.code}`);
  }
  const words = errorWords(error, fallbackTitle);
  const report = coded?.details ? coded : undefined;
  toast.error(words.title, {
    description: errorDetail(words),
    action: report ? { label: 'Report', onClick: () => openErrorReport(report) } : undefined,
  });
}
