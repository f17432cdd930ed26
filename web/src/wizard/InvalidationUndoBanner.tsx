import { Button } from '../ui';

export function InvalidationUndoBanner({
  onUndo,
  onDismiss,
}: {
  onUndo: () => void;
  onDismiss: () => void;
}) {
  return (
    <div
      role="status"
      className="flex items-center gap-3 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm"
    >
      <span className="flex-1">
        Input changed — generated output cleared. Re-run Generate when ready.
      </span>
      <Button variant="outline" size="sm" onClick={onUndo}>
        Undo
      </Button>
      <Button variant="ghost" size="sm" aria-label="Dismiss" onClick={onDismiss}>
        ×
      </Button>
    </div>
  );
}
