import { memo, useCallback, useState } from 'react';

// A closed entry's height, and what opening one adds (its JSON scrolls within).
export const ENTRY_PX = 24;
export const OPEN_EXTRA_PX = 160;
const VIEW_PX = 256; // the list's 16 rem, until it has been scrolled and measured
const OVERSCAN = 8;

export const framePayload = (item: unknown): unknown =>
  item && typeof item === 'object' && 'response_json' in item
    ? (item as { response_json: unknown }).response_json
    : item;

/** Where entry `position` starts, with the entries at the sorted positions `open` opened. */
export const entryTop = (position: number, open: number[]): number =>
  position * ENTRY_PX + OPEN_EXTRA_PX * open.filter((o) => o < position).length;

/** The entries [start, end) of `count` that meet the band from `top` down `height`, and a few more. */
export function entryWindow(
  count: number,
  open: number[],
  top: number,
  height: number,
): [number, number] {
  // The first entry that reaches below y.
  const at = (y: number) => {
    let lo = 0;
    let hi = count;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (entryTop(mid + 1, open) <= y) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  };
  return [Math.max(0, at(top) - OVERSCAN), Math.min(count, at(top + height) + 1 + OVERSCAN)];
}

/**
 * The kept frames of a stream as a scrolling list. Only the entries in view (and a few around
 * them) are in the document, so each animation frame of a fast stream costs what a screenful
 * costs, however many frames are kept. `first` is the stream's number of the first kept frame.
 */
export function LiveFrames({ items, first }: { items: unknown[]; first: number }) {
  const [view, setView] = useState({ top: 0, height: VIEW_PX });
  // Opened entries by their frame's number in the stream, so they stay open as they move up.
  const [opened, setOpened] = useState<ReadonlySet<number>>(() => new Set());
  const open = [...opened]
    .map((n) => n - first)
    .filter((p) => p >= 0 && p < items.length)
    .sort((a, b) => a - b);
  const [start, end] = entryWindow(items.length, open, view.top, view.height);
  const toggle = useCallback(
    (n: number, isOpen: boolean) =>
      setOpened((was) => {
        if (was.has(n) === isOpen) return was;
        const next = new Set(was);
        if (isOpen) next.add(n);
        else next.delete(n);
        return next;
      }),
    [],
  );
  return (
    <div
      className="frames-live max-h-64 overflow-auto"
      onScroll={(e) =>
        setView({
          top: e.currentTarget.scrollTop,
          height: e.currentTarget.clientHeight || VIEW_PX,
        })
      }
    >
      <div className="relative" style={{ height: entryTop(items.length, open) }}>
        {items.slice(start, end).map((item, i) => {
          const position = start + i;
          return (
            <FrameEntry
              key={first + position}
              item={item}
              number={first + position}
              top={entryTop(position, open)}
              isOpen={opened.has(first + position)}
              onToggle={toggle}
            />
          );
        })}
      </div>
    </div>
  );
}

const FrameEntry = memo(function FrameEntry(props: {
  item: unknown;
  number: number;
  top: number;
  isOpen: boolean;
  onToggle: (n: number, isOpen: boolean) => void;
}) {
  const { item, number, top, isOpen, onToggle } = props;
  return (
    <details
      open={isOpen}
      onToggle={(e) => onToggle(number, e.currentTarget.open)}
      className="absolute inset-x-0 overflow-hidden"
      style={{ top, height: isOpen ? ENTRY_PX + OPEN_EXTRA_PX : ENTRY_PX }}
    >
      <summary style={{ height: ENTRY_PX, lineHeight: `${ENTRY_PX}px` }}>Frame {number}</summary>
      {isOpen && (
        <pre className="overflow-auto text-xs" style={{ height: OPEN_EXTRA_PX }}>
          {JSON.stringify(framePayload(item), null, 2)}
        </pre>
      )}
    </details>
  );
});
