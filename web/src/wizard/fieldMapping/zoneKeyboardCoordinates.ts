import type { ClientRect, KeyboardCoordinateGetter } from '@dnd-kit/core';

export const ZONES = ['zone-filterable', 'zone-sortable'] as const;

// Whether a zone lies in the arrow's direction from the dragged card.
const AHEAD: Record<string, (zone: ClientRect, card: ClientRect) => boolean> = {
  ArrowDown: (z, c) => z.top > c.top,
  ArrowUp: (z, c) => z.top < c.top,
  ArrowRight: (z, c) => z.left > c.left,
  ArrowLeft: (z, c) => z.left < c.left,
};

const centre = (r: ClientRect) => ({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
const distance = (a: ClientRect, b: ClientRect) =>
  Math.hypot(centre(a).x - centre(b).x, centre(a).y - centre(b).y);

/**
 * Arrow keys move a dragged column onto the nearest zone in their direction rather than by
 * pixels, so a keyboard user reaches a zone with one key press.
 */
export const zoneKeyboardCoordinates: KeyboardCoordinateGetter = (
  event,
  { context: { over, droppableRects, collisionRect } },
) => {
  const ahead = AHEAD[event.code];
  if (!ahead || !collisionRect) return undefined;
  event.preventDefault();
  let best: ClientRect | undefined;
  for (const id of ZONES) {
    const rect = droppableRects.get(id);
    if (!rect || id === over?.id || !ahead(rect, collisionRect)) continue;
    if (!best || distance(rect, collisionRect) < distance(best, collisionRect)) best = rect;
  }
  if (!best) return undefined;
  return {
    x: best.left + (best.width - collisionRect.width) / 2,
    y: best.top + (best.height - collisionRect.height) / 2,
  };
};
