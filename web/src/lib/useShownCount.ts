import { useEffect, useState } from 'react';

/**
 * How many of `total` leading items to show: one batch at first and one more each animation
 * frame, so that a long list mounts over a few frames rather than in one long task. A new `key`
 * starts again from one batch.
 */
export function useShownCount(key: unknown, total: number, perFrame: number): number {
  const [shown, setShown] = useState({ of: key, count: perFrame });
  const current = Object.is(shown.of, key) ? shown : { of: key, count: perFrame };
  if (current !== shown) setShown(current);
  useEffect(() => {
    if (current.count >= total) return;
    const id = requestAnimationFrame(() =>
      setShown({ of: current.of, count: current.count + perFrame }),
    );
    return () => cancelAnimationFrame(id);
  }, [current.of, current.count, total, perFrame]);
  return Math.min(current.count, total);
}
