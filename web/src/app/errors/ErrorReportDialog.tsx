import { lazy, useEffect, useState } from 'react';
import type { ApiError } from '../../api/errors';
import { downloadText } from '../../lib/downloadText';
import { redactDetails } from '../../lib/redactDiagnostics';
import { MountOnOpen } from '../../ui/MountOnOpen';

const ErrorReportView = lazy(() => import('./ErrorReportView'));

type Opener = (error: ApiError) => void;
let opener: Opener | null = null;

/** Hands an error to the mounted report dialog. */
export function openErrorReport(error: ApiError): void {
  if (opener) opener(error);
  else console.warn('No ErrorReportDialog mounted; Report click ignored', { code: error.code });
}

const appVersion: string = import.meta.env.VITE_APP_VERSION || 'dev';

// Codes come from the backend; keep the file name to plain characters.
const fileSafe = (code: string) => code.replace(/[^A-Za-z0-9._-]/g, '_');

export function buildErrorReport(error: ApiError, now: Date) {
  const report = {
    code: error.code,
    timestamp: now.toISOString(),
    app_version: appVersion,
    // Details can carry the sidecar's stderr tail and tracebacks; the dialog promises no credentials.
    details: error.details === undefined ? null : redactDetails(error.details),
  };
  return {
    fileName: `error-${fileSafe(error.code)}-${now.getTime()}.json`,
    text: JSON.stringify(report, null, 2),
  };
}

export function ErrorReportDialog() {
  const [error, setError] = useState<ApiError | null>(null);

  useEffect(() => {
    opener = setError;
    return () => {
      if (opener === setError) opener = null;
    };
  }, []);

  const save = () => {
    if (!error) return;
    const { fileName, text } = buildErrorReport(error, new Date());
    downloadText(fileName, text, 'application/json');
    setError(null);
  };

  return (
    <MountOnOpen open={error !== null}>
      <ErrorReportView code={error?.code} onCancel={() => setError(null)} onSave={save} />
    </MountOnOpen>
  );
}
