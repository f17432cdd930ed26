import { RefreshCw, Table2 } from 'lucide-react';
import {
  memo,
  useCallback,
  useDeferredValue,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { List, type RowComponentProps } from 'react-window';
import { badgeVariants, Input } from '../ui';
import type { AvailableTable } from './availableTable';
import { countsKey, type CountEntry, type CountsLoader } from './useTableCountsLoader';

const VIRTUAL_ABOVE = 500;
const ROW_HEIGHT = 64;
const MAX_LIST_HEIGHT = 640;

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
        <Table2 className="h-4 w-4 shrink-0 text-muted-foreground" />
        {p.showSchema && <span className={SCHEMA_BADGE}>{p.table.schema}</span>}
        <span className="min-w-0 flex-1 truncate font-medium">{p.table.name}</span>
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
          <RefreshCw className="h-3 w-3" />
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
  return (
    <div style={style} className="pb-1">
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
  const shown = filterTables(p.tables, deferred);
  const virtual = shown.length > VIRTUAL_ABOVE && p.selectedTables.length === 0;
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
          {shown.map((table) => {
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
