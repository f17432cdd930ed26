import { useState } from 'react';
import { joinClasses } from '../ui';

interface OnlinePillProps {
  serverRunning: boolean;
  serverPort?: number | null;
}

export function OnlinePill({ serverRunning, serverPort }: OnlinePillProps) {
  // A running server keeps its last known port when a later render passes none.
  const [remembered, setRemembered] = useState<number>();
  const port = serverRunning ? (serverPort ?? remembered) : undefined;
  if (port !== remembered) setRemembered(port);
  return (
    <span className="inline-flex items-center gap-1.5 rounded-full border px-2 py-0.5 text-xs font-medium">
      <span
        aria-hidden
        className={joinClasses(
          'h-2 w-2 rounded-full',
          serverRunning
            ? 'bg-emerald-500 shadow-[0_0_6px_theme(colors.emerald.500)]'
            : 'bg-red-500 shadow-[0_0_6px_theme(colors.red.500)]',
        )}
      />
      {serverRunning ? 'Online' : 'Offline'}
      {port !== undefined && <span className="font-mono text-[10px]">:{port}</span>}
    </span>
  );
}
