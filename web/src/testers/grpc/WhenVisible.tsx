import { useEffect, useRef, useState, type ReactNode } from 'react';

type Watcher = (visible: boolean) => void;
const watchers = new Map<Element, Watcher>();
let shared: IntersectionObserver | undefined;

// One observer for every box of the page: an outcome of a thousand frames then mounts without
// a thousand observers to make and start.
function watch(el: Element, watcher: Watcher): () => void {
  shared ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) watchers.get(entry.target)?.(entry.isIntersecting);
    },
    { rootMargin: '200px' },
  );
  watchers.set(el, watcher);
  shared.observe(el);
  return () => {
    watchers.delete(el);
    shared?.unobserve(el);
  };
}

/**
 * Mounts its children only while they are on screen (or near it), in a box of a fixed
 * height: a long list of editors then costs what the visible few cost.
 */
export function WhenVisible({ height, children }: { height: number; children: ReactNode }) {
  const box = useRef<HTMLDivElement>(null);
  // Without an observer to ask, everything counts as visible.
  const [visible, setVisible] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = box.current;
    if (!el || typeof IntersectionObserver === 'undefined') return;
    return watch(el, setVisible);
  }, []);
  return (
    <div ref={box} style={{ height }}>
      {visible && children}
    </div>
  );
}
