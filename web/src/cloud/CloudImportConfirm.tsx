import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../ui';
import type { ConfirmRunPayload } from './CloudImportDialog';

const hostOf = (url: string): string => {
  try {
    return new URL(url).host || url;
  } catch {
    return url;
  }
};

/** The question a run link asks before anything is downloaded. */
export default function CloudImportConfirm({
  payload,
  onCancel,
  onImport,
}: {
  payload: ConfirmRunPayload | null;
  onCancel: () => void;
  onImport: (link: ConfirmRunPayload) => Promise<void>;
}) {
  return (
    <Dialog open={payload !== null} onOpenChange={(open) => !open && onCancel()}>
      {payload && (
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Import this API from the cloud?</DialogTitle>
            <DialogDescription>
              A link asked Velquor API Dravin to download and unpack generated code onto this
              computer. Only continue if you started this import yourself from the Velquor cloud.
            </DialogDescription>
          </DialogHeader>
          <div className="space-y-2 text-sm">
            <div>
              <div className="text-muted-foreground">Downloads from:</div>
              <div className="font-mono font-bold">{hostOf(payload.download_url)}</div>
              <div className="mt-1 break-all rounded bg-muted p-2 font-mono text-xs">
                {payload.download_url}
              </div>
            </div>
            <div>
              <span className="text-muted-foreground">Generation:</span>{' '}
              <span className="font-mono">{payload.generation_id}</span>
            </div>
            <div>
              <span className="text-muted-foreground">API type:</span> {payload.api_type}
            </div>
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={onCancel}>
              Cancel
            </Button>
            <Button onClick={() => void onImport(payload)}>Import</Button>
          </DialogFooter>
        </DialogContent>
      )}
    </Dialog>
  );
}
