import type { KeyboardCoordinateGetter } from '@dnd-kit/core';

export const ZONES = ['zone-filterable', 'zone-sortable'] as const;

const STEPS: Record<string, number> = { ArrowDown: 1, ArrowRight: 1, ArrowUp: -1, ArrowLeft: -1 };

/**
 * Arrow keys move a dragged column from zone to zone rather than by pixels, so a keyboard user
 * reaches a zone with one key press; the card is centred on the zone it moves to.
 */
export const zoneKeyboardCoordinates: KeyboardCoordinateGetter = (
  event,
  { context: { over, droppableRects, collisionRect } },
) => {
  const step = STEPS[event.code];
  if (step === undefined || !collisionRect) return undefined;
  event.preventDefault();
  const at = ZONES.indexOf(over?.id as (typeof ZONES)[number]);
  const next = at < 0 ? (step > 0 ? 0 : ZONES.length - 1) : at + step;
  const rect = next >= 0 && next < ZONES.length ? droppableRects.get(ZONES[next]) : undefined;
  if (!rect) return undefined;
  return {
    x: rect.left + (rect.width - collisionRect.width) / 2,
    y: rect.top + (rect.height - collisionRect.height) / 2,
  };
};
