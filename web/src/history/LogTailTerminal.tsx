import { FitAddon } from '@xterm/addon-fit';
import { Terminal } from '@xterm/xterm';
import { useEffect, useRef } from 'react';
import type { GenerationRecord } from '../api';
import { invoke, listen } from '../api/bridge';
import { messageOf } from '../lib/errorText';
import '@xterm/xterm/css/xterm.css';

const linesOf = (payload: unknown): string[] => {
  const lines = (payload as { lines?: unknown } | null)?.lines;
  return Array.isArray(lines) ? lines.filter((l): l is string => typeof l === 'string') : [];
};

/** The preview server's log, followed live in a read-only terminal while the tab is shown. */
export default function LogTailTerminal({ record }: { record: GenerationRecord }) {
  const box = useRef<HTMLDivElement>(null);
  const id = record.generationId ?? '';
  useEffect(() => {
    const element = box.current;
    if (!element) return;
    const terminal = new Terminal({ disableStdin: true, convertEol: true, fontSize: 12 });
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(element);
    fit.fit();
    let gone = false;
    let unlisten: (() => void) | undefined;
    const write = (payload: unknown) => {
      for (const line of linesOf(payload)) terminal.writeln(line.trimEnd());
    };
    // The tail starts only once its lines have a listener; the shell relays it until it ends.
    void listen(`log-tail-${id}`, write).then((stop) => {
      if (gone) return stop();
      unlisten = stop;
      invoke('servers_log_tail', { generationId: id, tailLines: 200 }).catch((error: unknown) => {
        if (!gone) terminal.writeln(`[error: ${messageOf(error)}]`);
      });
    });
    return () => {
      gone = true;
      unlisten?.();
      terminal.dispose();
    };
  }, [id]);
  return (
    <div
      ref={box}
      className="h-[60vh] w-full overflow-hidden rounded-md bg-black p-1"
      data-log-terminal
    />
  );
}
