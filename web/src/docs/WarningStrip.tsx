import type { ReactNode } from 'react';

export function WarningStrip({ children }: { children: ReactNode }) {
  return (
    <p className="rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-700 dark:text-amber-300">
      {children}
    </p>
  );
}
