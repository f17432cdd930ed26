import type { SaveState } from '../stores/saveStatus';

const dot = 'inline-block h-1.5 w-1.5 rounded-full';

/** Seconds since the save, at least 1; "?" before the first save. Computed per draw. */
export function savedAge(lastSavedAt: number | undefined, now = Date.now()): string {
  if (lastSavedAt === undefined) return '?';
  return String(Math.max(1, Math.floor((now - lastSavedAt) / 1000)));
}

export function SaveStatusIndicator({
  state,
  lastSavedAt,
}: {
  state: SaveState;
  lastSavedAt?: number;
}) {
  if (state === 'saving') {
    return (
      <span className="flex items-center gap-1.5">
        <span className={`${dot} animate-pulse bg-amber-400`} />
        Saving…
      </span>
    );
  }
  if (state === 'error') {
    return (
      <span className="flex items-center gap-1.5">
        <span className={`${dot} bg-red-500`} />
        Save failed — retrying
      </span>
    );
  }
  return (
    <span className="flex items-center gap-1.5">
      <span className={`${dot} bg-emerald-500`} />
      Saved {savedAge(lastSavedAt)}s ago
    </span>
  );
}
