import {
  Alert,
  AlertDescription,
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../ui';
import type { DraftRecord } from '../draftRecord';

export interface DraftConflictDialogProps {
  open: boolean;
  local: DraftRecord | null;
  remote: DraftRecord | null;
  onPick: (winner: 'local' | 'remote') => void;
  onDismiss: () => void;
  error?: string | null;
}

function Version({
  title,
  draft,
  onKeep,
}: {
  title: string;
  draft: DraftRecord | null;
  onKeep: () => void;
}) {
  return (
    <div className="space-y-2 rounded-md border p-3 text-sm">
      <p className="font-medium">{title}</p>
      <p className="text-muted-foreground">
        Last edited {draft ? new Date(draft.updated_at).toLocaleString() : '—'}
      </p>
      <Button size="sm" onClick={onKeep}>
        Keep this
      </Button>
    </div>
  );
}

export function DraftConflictDialog({
  open,
  local,
  remote,
  onPick,
  onDismiss,
  error,
}: DraftConflictDialogProps) {
  return (
    <Dialog open={open} onOpenChange={(next) => next || onDismiss()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>This draft has two versions</DialogTitle>
          <DialogDescription>
            You edited this draft on another device. Pick which version to keep — the loser is
            backed up for 7 days.
          </DialogDescription>
        </DialogHeader>
        <div className="grid grid-cols-2 gap-3">
          <Version title="This device" draft={local} onKeep={() => onPick('local')} />
          <Version title="Cloud" draft={remote} onKeep={() => onPick('remote')} />
        </div>
        {error && (
          <Alert variant="destructive">
            <AlertDescription>{error}</AlertDescription>
          </Alert>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onDismiss}>
            Decide later
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
