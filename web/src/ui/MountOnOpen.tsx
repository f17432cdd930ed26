import { Suspense, useState, type ReactNode } from 'react';

/**
 * Mounts a lazily loaded popup at its first opening, so that its code loads only when it is
 * needed, and keeps it mounted afterwards so that it can animate its closing.
 */
export function MountOnOpen({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open ? <Suspense fallback={null}>{children}</Suspense> : null;
}
