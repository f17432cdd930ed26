import {
  memo,
  useCallback,
  useDeferredValue,
  useMemo,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { List, type RowComponentProps } from 'react-window';
import { useShownCount } from '../lib/useShownCount';
import { badgeVariants, Input } from '../ui';
import type { AvailableTable } from './availableTable';
import { countsKey, type CountEntry, type CountsLoader } from './useTableCountsLoader';

const VIRTUAL_ABOVE = 500;
const ROW_HEIGHT = 64;
const MAX_LIST_HEIGHT = 640;
// Cards mounted per animation frame: more than a screenful, so the first frame shows no gap.
const CARDS_PER_FRAME = 24;

export const rowsBadge = (value: CountEntry['rowCount'] | undefined) =>
  typeof value === 'number' ? `${value.toLocaleString()} rows` : '—';

/** The tables whose name holds the search text, ignoring case. */
export function filterTables(tables: readonly AvailableTable[], search: string) {
  const needle = search.trim().toLowerCase();
  return needle === '' ? tables : tables.filter((t) => t.name.toLowerCase().includes(needle));
}

interface ItemProps {
  table: AvailableTable;
  selected: boolean;
  showSchema: boolean;
  counts: CountEntry | undefined;
  loader: CountsLoader;
  onToggle: (qualified: string) => void;
  style?: CSSProperties;
  className?: string;
  children?: ReactNode;
}

// Fixed class lists: badges are drawn for every row, too often to merge classes each time.
const SCHEMA_BADGE = badgeVariants({ variant: 'outline' });
const COUNT_BADGE = badgeVariants({ variant: 'secondary' });

// The icon set's table and refresh drawings, each as one path: rows mount by the dozen, and every
// shape of an inline icon costs a renderer of its own.
const rowIcon = (className: string, d: string) => (
  <svg
    viewBox="0 0 24 24"
    fill="none"
    stroke="currentColor"
    strokeWidth={2}
    strokeLinecap="round"
    strokeLinejoin="round"
    aria-hidden="true"
    className={className}
  >
    <path d={d} />
  </svg>
);
const TABLE_ICON = rowIcon(
  'h-4 w-4 shrink-0 text-muted-foreground',
  'M3 9h18M9 3v18M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z',
);
const REFRESH_ICON = rowIcon(
  'h-3 w-3',
  'M3 12a9 9 0 0 1 9-9 9.75 9.75 0 0 1 6.74 2.74L21 8M21 3v5h-5M21 12a9 9 0 0 1-9 9 9.75 9.75 0 0 1-6.74-2.74L3 16M8 16H3v5',
);

// Cards out of view skip style and layout until they scroll in.
const GRID_CARD = '[content-visibility:auto] [contain-intrinsic-size:auto_54px]';

const TableItem = memo(function TableItem(p: ItemProps) {
  const key = countsKey(p.table.schema, p.table.name);
  const { loader } = p;
  const watch = useCallback((el: HTMLDivElement | null) => loader.register(key, el), [loader, key]);
  return (
    <div
      ref={watch}
      style={p.style}
      data-table={p.table.qualified}
      className={`rounded-md border p-3 text-sm ${p.selected ? 'border-primary bg-primary/5' : ''} ${p.className ?? ''}`}
    >
      <div className="flex items-center gap-2">
        {/* Native controls: rows are drawn by the hundred while scrolling and filtering. */}
        <input
          type="checkbox"
          className="h-4 w-4 shrink-0 accent-primary"
          checked={p.selected}
          aria-label={p.table.qualified}
          onChange={() => p.onToggle(p.table.qualified)}
        />
        {TABLE_ICON}
        {p.showSchema && <span className={SCHEMA_BADGE}>{p.table.schema}</span>}
        <span className="min-w-0 flex-1 truncate font-medium">{p.table.name}</span>
        {p.table.view && (
          <span className={SCHEMA_BADGE} title="A view: its API is read-only">
            view
          </span>
        )}
        <span className={COUNT_BADGE} data-testid="row-count">
          {rowsBadge(p.counts?.rowCount)}
        </span>
        {typeof p.counts?.columnCount === 'number' && (
          <span className={COUNT_BADGE}>{p.counts.columnCount} cols</span>
        )}
        <button
          type="button"
          className="flex h-6 w-6 items-center justify-center rounded-md hover:bg-accent"
          title="Refresh counts"
          aria-label="Refresh counts"
          onClick={(e) => {
            e.stopPropagation();
            p.loader.refresh(key);
          }}
        >
          {REFRESH_ICON}
        </button>
      </div>
      {p.children}
    </div>
  );
});

type RowData = Omit<ItemProps, 'table' | 'selected' | 'counts' | 'style'> & {
  tables: readonly AvailableTable[];
  version: number;
};

function VirtualRow({ index, style, tables, version: _v, ...rest }: RowComponentProps<RowData>) {
  const table = tables[index];
  // A layer per row: the window paints on the CPU, and scrolling then moves rows already
  // painted instead of painting the whole list again.
  return (
    <div style={style} className="pb-1 [will-change:transform]">
      <TableItem
        {...rest}
        table={table}
        selected={false}
        counts={rest.loader.getMetadata(countsKey(table.schema, table.name))}
        className="h-[60px]"
      />
    </div>
  );
}

export interface TableListProps {
  noun: string;
  tables: readonly AvailableTable[];
  selectedTables: readonly string[];
  showSchema: boolean;
  loader: CountsLoader;
  /** Changes whenever counts arrive, so rows redraw. */
  version: number;
  onToggle: (qualified: string) => void;
  renderColumns: (table: AvailableTable) => ReactNode;
}

export function TableList(p: TableListProps) {
  const [search, setSearch] = useState('');
  const deferred = useDeferredValue(search);
  const shown = useMemo(() => filterTables(p.tables, deferred), [p.tables, deferred]);
  const virtual = shown.length > VIRTUAL_ABOVE && p.selectedTables.length === 0;
  // The grid mounts anew when the search changes or it replaces the virtual list; a selection
  // or loaded columns keep the cards mounted, so the page does not shrink under the user.
  const mounted = useShownCount(virtual ? null : deferred, shown.length, CARDS_PER_FRAME);
  const common = { showSchema: p.showSchema, loader: p.loader, onToggle: p.onToggle };
  return (
    <div className="space-y-3">
      <Input
        placeholder={`Search ${p.noun}…`}
        aria-label={`Search ${p.noun}`}
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {virtual ? (
        <List
          rowComponent={VirtualRow}
          rowCount={shown.length}
          rowHeight={ROW_HEIGHT}
          overscanCount={4}
          rowProps={{ ...common, tables: shown, version: p.version }}
          style={{ height: Math.min(MAX_LIST_HEIGHT, ROW_HEIGHT * shown.length), width: '100%' }}
        />
      ) : (
        <div className="grid grid-cols-1 gap-2 sm:grid-cols-2" data-testid="table-grid">
          {shown.slice(0, mounted).map((table) => {
            const selected = p.selectedTables.includes(table.qualified);
            return (
              <TableItem
                key={table.qualified}
                {...common}
                table={table}
                selected={selected}
                counts={p.loader.getMetadata(countsKey(table.schema, table.name))}
                className={selected ? '' : GRID_CARD}
              >
                {selected && p.renderColumns(table)}
              </TableItem>
            );
          })}
        </div>
      )}
      {p.selectedTables.length > 0 && (
        <p className="text-sm text-muted-foreground">
          {p.selectedTables.length} {p.noun} selected
        </p>
      )}
    </div>
  );
}
