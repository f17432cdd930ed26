import { AlertTriangle } from 'lucide-react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../ui';

export interface InsecureConnectionDialogProps {
  open: boolean;
  host: string;
  sslOn: boolean;
  onAccept: () => void;
  onDismiss: () => void;
}

export function InsecureConnectionDialog({
  open,
  host,
  sslOn,
  onAccept,
  onDismiss,
}: InsecureConnectionDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => next || onDismiss()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle className="flex items-center gap-2">
            <AlertTriangle className="h-5 w-5 text-amber-500" />
            This connection is not secure
          </DialogTitle>
          <DialogDescription>
            The connection to {host ? <span className="font-mono">{host}</span> : 'this database'}{' '}
            is <strong>not encrypted</strong>. Data — including your database credentials — travels
            in plaintext and can be read by anyone with network access between this app and the
            server.
          </DialogDescription>
        </DialogHeader>
        <p className="text-sm">
          {sslOn
            ? 'SSL was attempted but the server rejected it, so the connection fell back to plaintext.'
            : 'SSL is turned off in the form above. Enable it once the server supports encryption.'}
        </p>
        <p className="text-xs text-muted-foreground">
          Continuing records your acknowledgement of this risk against the generation&apos;s audit
          trail.
        </p>
        <DialogFooter>
          <Button variant="outline" onClick={onDismiss}>
            Cancel
          </Button>
          <Button onClick={onAccept}>I understand, continue</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
