import { Button } from '../../ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../ui/dialog';

export default function ErrorReportView({
  code,
  onCancel,
  onSave,
}: {
  /** The reported error's code; none while the dialog is closed. */
  code: string | undefined;
  onCancel: () => void;
  onSave: () => void;
}) {
  return (
    <Dialog open={code !== undefined} onOpenChange={(open) => !open && onCancel()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Report this error</DialogTitle>
          <DialogDescription>
            This will save a small JSON file with the error code and a stack trace. No personal data
            and no database credentials are included.
          </DialogDescription>
        </DialogHeader>
        <div className="rounded-md bg-muted p-3 font-mono text-sm">code: {code}</div>
        <DialogFooter>
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onSave}>Download report</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
