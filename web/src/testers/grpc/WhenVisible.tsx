import { useEffect, useRef, useState, type ReactNode } from 'react';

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
    const observer = new IntersectionObserver(([entry]) => setVisible(entry.isIntersecting), {
      rootMargin: '200px',
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return (
    <div ref={box} style={{ height }}>
      {visible && children}
    </div>
  );
}
