import { Suspense, lazy } from 'react';
import { useStore } from 'zustand';
import { useShownCount } from '../../lib/useShownCount';
import { Badge } from '../../ui';
import type { GrpcTesterStore } from './store';
import { WhenVisible } from './WhenVisible';

const MonacoJsonEditor = lazy(() => import('../MonacoJsonEditor'));

/** The read-only editor's height for a payload: half its compact length, within 120–240. */
export const frameHeight = (payload: unknown): number =>
  Math.min(240, Math.max(120, (JSON.stringify(payload) ?? '').length / 2));

const ENTRIES_PER_FRAME = 50;

export function ResponsePane({ store }: { store: GrpcTesterStore }) {
  const outcome = useStore(store, (s) => s.lastOutcome);
  const frames = outcome?.frames;
  const shown = useShownCount(frames, frames?.length ?? 0, ENTRIES_PER_FRAME);
  if (!outcome) {
    return <div className="response-pane p-2 text-sm text-muted-foreground">No response yet.</div>;
  }
  return (
    <div className="response-pane flex flex-col gap-2 p-2 text-sm">
      <div className="flex items-center gap-2">
        <Badge variant={outcome.status === 'OK' ? 'default' : 'destructive'}>
          {outcome.status}
        </Badge>
        <span>{outcome.duration_ms}ms</span>
        <span>
          {outcome.frames.length + (outcome.truncated ?? 0)} frame(s)
          {!!outcome.truncated &&
            ` (the first ${outcome.truncated} truncated, the last ${outcome.frames.length} kept)`}
        </span>
      </div>
      {outcome.error && <div className="text-destructive">{outcome.error}</div>}
      {outcome.frames.slice(0, shown).map((frame) => (
        <details key={frame.index} open>
          <summary>Frame {frame.index}</summary>
          <WhenVisible height={frameHeight(frame.payload)}>
            <Suspense fallback={<div>…</div>}>
              <MonacoJsonEditor
                readOnly
                value={JSON.stringify(frame.payload, null, 2)}
                height={frameHeight(frame.payload)}
              />
            </Suspense>
          </WhenVisible>
        </details>
      ))}
    </div>
  );
}
