import { CommandClient } from '../api';
import { useLoaded } from '../lib/useLoaded';
import { Dialog, DialogContent, DialogHeader, DialogTitle } from '../ui';
import { messageOf } from '../lib/errorText';

interface CodeDiffResult {
  summary?: string;
  files?: Record<string, string>;
}

type Loaded = { result: CodeDiffResult } | { error: string };

const loadDiff = (generationId: string): Promise<Loaded> =>
  CommandClient.history.diffGenerated({ generationId }).then(
    (answer) => ({ result: (answer ?? {}) as CodeDiffResult }),
    (error: unknown) => ({
      error: (error == null ? '' : messageOf(error)) || 'Unknown error',
    }),
  );

// Mounted on every opening, so each opening asks again.
function DiffBody({ generationId }: { generationId: string }) {
  const { loaded, value } = useLoaded(generationId, loadDiff);
  if (!loaded || !value) return <p className="text-sm text-muted-foreground">Loading diff…</p>;
  if ('error' in value) return <p className="text-sm text-destructive">Error: {value.error}</p>;
  const files = Object.entries(value.result.files ?? {});
  return (
    <div className="space-y-3">
      {value.result.summary && (
        <p className="text-sm text-muted-foreground">{value.result.summary}</p>
      )}
      {files.length === 0 ? (
        <p className="text-sm">No differences found.</p>
      ) : (
        files.map(([path, diff]) => (
          <details key={path} open className="rounded border">
            <summary className="cursor-pointer bg-muted px-2 py-1 font-mono text-xs">
              {path}
            </summary>
            <pre className="overflow-x-auto whitespace-pre p-2 text-xs">{diff}</pre>
          </details>
        ))
      )}
    </div>
  );
}

export function CodeDiffDialog({
  generationId,
  open,
  onClose,
}: {
  generationId: string;
  open: boolean;
  onClose: () => void;
}) {
  return (
    <Dialog open={open} onOpenChange={(next) => next || onClose()}>
      <DialogContent className="max-h-[80vh] max-w-3xl overflow-y-auto">
        <DialogHeader>
          <DialogTitle>Code diff since server started</DialogTitle>
        </DialogHeader>
        <DiffBody generationId={generationId} />
      </DialogContent>
    </Dialog>
  );
}
