export { ErrorBoundary } from './ErrorBoundary';
export { ErrorReportDialog, openErrorReport } from './ErrorReportDialog';
export { showErrorToast } from './showErrorToast';
