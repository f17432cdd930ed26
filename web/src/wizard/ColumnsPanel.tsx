import { Loader2 } from 'lucide-react';
import { Button, Checkbox } from '../ui';
import type { ColumnInfo } from './availableTable';

export type ColumnsPanelState =
  | { status: 'idle' }
  | { status: 'loading' }
  | { status: 'loaded'; columns: ColumnInfo[] }
  | { status: 'error'; message: string };

export interface ColumnsPanelProps {
  state: ColumnsPanelState;
  /** The stored choice; absent means every column. */
  selected: readonly string[] | undefined;
  onChange: (columns: string[] | undefined) => void;
  onRetry: () => void;
}

/** The new column choice after ticking or unticking one column. */
export function toggleColumn(
  all: readonly string[],
  stored: readonly string[] | undefined,
  column: string,
  on: boolean,
): string[] | undefined {
  const base = stored?.length ? stored : all;
  const next = on
    ? base.includes(column)
      ? [...base]
      : [...base, column]
    : base.filter((c) => c !== column);
  return next.length === all.length ? undefined : next;
}

export function ColumnsPanel({ state, selected, onChange, onRetry }: ColumnsPanelProps) {
  const loaded = state.status === 'loaded' ? state.columns : null;
  const names = loaded?.map((c) => c.name) ?? [];
  return (
    <div className="mt-3 space-y-2 border-t pt-3" onClick={(e) => e.stopPropagation()}>
      <div className="flex items-center justify-between gap-2 text-xs font-medium">
        <span>
          Columns to expose
          {loaded &&
            ` ${selected?.length ? selected.length : names.length} / ${names.length} selected`}
        </span>
        {loaded && (
          <span className="flex gap-1">
            <Button
              variant="ghost"
              size="sm"
              className="h-6 px-2"
              onClick={() => onChange(undefined)}
            >
              All
            </Button>
            <Button variant="ghost" size="sm" className="h-6 px-2" onClick={() => onChange([])}>
              None
            </Button>
          </span>
        )}
      </div>
      {state.status === 'loading' && (
        <p className="flex items-center text-xs text-muted-foreground">
          <Loader2 className="h-3 w-3 animate-spin" /> Loading columns…
        </p>
      )}
      {state.status === 'error' && (
        <p className="text-xs text-destructive">
          Failed to load columns: {state.message}{' '}
          <Button variant="link" size="sm" className="h-auto p-0 text-xs" onClick={onRetry}>
            retry
          </Button>
        </p>
      )}
      {loaded && (
        <div className="flex flex-wrap gap-1">
          {loaded.map((col) => (
            <label
              key={col.name}
              className="flex items-center gap-1 rounded border px-2 py-0.5 text-xs"
            >
              <Checkbox
                checked={!selected?.length || selected.includes(col.name)}
                aria-label={col.name}
                onCheckedChange={(on) =>
                  onChange(toggleColumn(names, selected, col.name, on === true))
                }
              />
              <span className="font-mono">{col.name}</span>
              {col.type && <span className="text-muted-foreground">{col.type}</span>}
            </label>
          ))}
        </div>
      )}
    </div>
  );
}
