import { useEffect, useState } from 'react';
import type { ApiError } from '../../api/errors';
import { downloadText } from '../../lib/downloadText';
import { redactDetails } from '../../lib/redactDiagnostics';
import { Button } from '../../ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../ui/dialog';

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
    <Dialog open={error !== null} onOpenChange={(open) => !open && setError(null)}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Report this error</DialogTitle>
          <DialogDescription>
            This will save a small JSON file with the error code and a stack trace. No personal data
            and no database credentials are included.
          </DialogDescription>
        </DialogHeader>
        <div className="rounded-md bg-muted p-3 font-mono text-sm">code: {error?.code}</div>
        <DialogFooter>
          <Button variant="outline" onClick={() => setError(null)}>
            Cancel
          </Button>
          <Button onClick={save}>Download report</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
