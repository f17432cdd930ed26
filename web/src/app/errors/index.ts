export { ErrorBoundary } from './ErrorBoundary';
export { ErrorReportDialog, openErrorReport } from './ErrorReportDialog';
export { DETAIL_HINT_CODES, hintFromDetails, showErrorToast } from './showErrorToast';
