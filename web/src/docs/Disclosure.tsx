import type { ReactNode } from 'react';

/** A titled block that opens and closes; `open` sets how it starts. */
export function Disclosure({
  title,
  open = false,
  children,
}: {
  title: ReactNode;
  open?: boolean;
  children: ReactNode;
}) {
  return (
    <details open={open} className="rounded-md border">
      <summary className="cursor-pointer px-3 py-2 text-sm font-medium">{title}</summary>
      <div className="border-t px-3 py-2">{children}</div>
    </details>
  );
}

export function CodeText({ children }: { children: ReactNode }) {
  return <pre className="overflow-auto whitespace-pre font-mono text-xs">{children}</pre>;
}
