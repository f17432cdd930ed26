import type { ReactNode } from 'react';
import { joinClasses } from '../ui/joinClasses';

/** A screen over the whole window, above everything else, with its content centred. */
export function FullWindowScreen({
  label,
  className,
  children,
}: {
  label: string;
  className: string;
  children: ReactNode;
}) {
  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label={label}
      className="fixed inset-0 z-50 flex items-center justify-center bg-background p-6"
    >
      <div className={joinClasses('w-full', className)}>{children}</div>
    </div>
  );
}
