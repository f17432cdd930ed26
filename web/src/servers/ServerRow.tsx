import { AlertTriangle, ChevronRight } from 'lucide-react';
import type { ServerEntry } from '../app/stores/servers';
import { Badge, joinClasses } from '../ui';
import { rowView } from './serverEntry';

interface ServerRowProps {
  server: ServerEntry;
  expanded: boolean;
  onToggle(): void;
}

export function ServerRow({ server, expanded, onToggle }: ServerRowProps) {
  const row = rowView(server);
  return (
    <button
      type="button"
      aria-expanded={expanded}
      onClick={onToggle}
      className={joinClasses(
        'grid w-full grid-cols-[1rem_minmax(0,1fr)_5rem_7rem_4rem] items-center gap-3 px-3 py-2 text-left text-sm hover:bg-muted/50',
        expanded ? 'bg-muted/70' : 'border-b',
      )}
    >
      <ChevronRight
        className={joinClasses('h-4 w-4 transition-transform', expanded && 'rotate-90')}
      />
      <span className="flex min-w-0 items-center gap-2">
        <span
          aria-hidden
          className={joinClasses(
            'h-2 w-2 shrink-0 rounded-full',
            row.live
              ? 'bg-emerald-500 shadow-[0_0_6px_theme(colors.emerald.500)]'
              : 'bg-muted-foreground/40',
          )}
        />
        <span className="truncate font-semibold">{row.name}</span>
        {row.drifted && (
          <Badge variant="outline" className="gap-1 border-amber-500 text-amber-600">
            <AlertTriangle className="h-3 w-3" />
            Drifted
          </Badge>
        )}
      </span>
      <span className="font-mono">{row.port}</span>
      <span className="text-muted-foreground">{row.uptime}</span>
      <Badge
        variant="outline"
        className={joinClasses(row.mode === 'lan' && 'border-emerald-500 text-emerald-600')}
      >
        {row.mode}
      </Badge>
    </button>
  );
}
