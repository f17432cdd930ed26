import { Activity } from 'lucide-react';
import { memo } from 'react';
import { Link } from 'react-router-dom';
import type { ServerEntry } from '../app/stores/servers';
import { Button } from '../ui/button';
import { Popover, PopoverContent, PopoverTrigger } from '../ui/popover';
import { loopbackUrl, openInNewWindow, rowKey } from './serverEntry';

interface PillViewProps {
  servers: ServerEntry[];
  stop(key: string): Promise<void>;
}

// Each poll brings new entries, mostly with only their uptime moved: the pill shows none of
// that, so it re-renders only when a key, name or port changed.
const samePill = (prev: PillViewProps, next: PillViewProps) =>
  prev.stop === next.stop &&
  prev.servers.length === next.servers.length &&
  prev.servers.every((a, i) => {
    const b = next.servers[i];
    return rowKey(a) === rowKey(b) && a.display_name === b.display_name && a.port === b.port;
  });

const RunningServersPopover = memo(function RunningServersPopover({
  servers,
  stop,
}: PillViewProps) {
  return (
    <Popover>
      <PopoverTrigger asChild>
        <button
          type="button"
          className="inline-flex items-center gap-1.5 rounded-full border border-emerald-500/40 bg-emerald-500/15 px-3 py-1 text-xs font-medium text-emerald-300 hover:bg-emerald-500/25"
        >
          <Activity className="h-3.5 w-3.5" />
          {servers.length} {servers.length === 1 ? 'server' : 'servers'} running
        </button>
      </PopoverTrigger>
      <PopoverContent align="end" className="w-80 p-2">
        <ul className="divide-y">
          {servers.map((server, i) => (
            <li key={rowKey(server) || i} className="flex items-center gap-2 py-1.5">
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-medium">{String(server.display_name ?? '')}</p>
                <p className="text-xs text-muted-foreground">Port {String(server.port ?? '')}</p>
              </div>
              <Button
                variant="ghost"
                size="sm"
                className="h-7 px-2"
                onClick={() => openInNewWindow(loopbackUrl(server.port))}
              >
                Open
              </Button>
              <Button
                variant="ghost"
                size="sm"
                className="h-7 px-2"
                onClick={() => void stop(rowKey(server))}
              >
                Stop
              </Button>
            </li>
          ))}
        </ul>
        <Link to="/servers" className="mt-1 block px-1 text-xs text-primary hover:underline">
          View all running servers →
        </Link>
      </PopoverContent>
    </Popover>
  );
}, samePill);

export default RunningServersPopover;
