import { ChevronDown, RefreshCw, Search, X } from 'lucide-react';
import type { HistoryFilters as Filters } from '../api';
import {
  Badge,
  Button,
  DropdownMenu,
  DropdownMenuCheckboxItem,
  DropdownMenuContent,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
  Input,
} from '../ui';
import { FILTER_OPTIONS, sourceLabel } from './historyFacts';

type ListKey = keyof typeof FILTER_OPTIONS;

export interface FilterMenuProps {
  label: string;
  options: readonly string[];
  value: readonly string[];
  onChange: (value: string[]) => void;
  formatOption?: (option: string) => string;
}

export function FilterMenu({
  label,
  options,
  value,
  onChange,
  formatOption = (o) => o,
}: FilterMenuProps) {
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="outline" size="sm">
          {label}
          {value.length > 0 && (
            <Badge variant="secondary" className="ml-1 px-1.5 py-0">
              {value.length}
            </Badge>
          )}
          <ChevronDown className="ml-1 h-3 w-3" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start">
        <DropdownMenuLabel className="text-muted-foreground">{label}</DropdownMenuLabel>
        <DropdownMenuSeparator />
        {options.map((option) => (
          <DropdownMenuCheckboxItem
            key={option}
            checked={value.includes(option)}
            // A choice keeps the menu open for the next one.
            onSelect={(event) => event.preventDefault()}
            onCheckedChange={(checked) =>
              onChange(checked ? [...value, option] : value.filter((v) => v !== option))
            }
          >
            {formatOption(option)}
          </DropdownMenuCheckboxItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

export function FilterChip({ label, onRemove }: { label: string; onRemove: () => void }) {
  return (
    <span className="inline-flex items-center gap-1 rounded-full border bg-muted px-2 py-0.5 text-xs">
      {label}
      <button type="button" aria-label={`Remove ${label}`} onClick={onRemove}>
        <X className="h-3 w-3" />
      </button>
    </span>
  );
}

const menus: { key: ListKey; label: string; format: (o: string) => string }[] = [
  { key: 'type', label: 'Type', format: (o) => o.toUpperCase() },
  { key: 'dbKind', label: 'DB', format: (o) => o },
  { key: 'status', label: 'Status', format: (o) => o },
  { key: 'source', label: 'Source', format: sourceLabel },
];

export const listsOf = (filters: Filters) => menus.flatMap(({ key }) => filters[key] ?? []);

export interface HistoryFiltersProps {
  filters: Filters;
  onChange: (filters: Filters) => void;
  onResync: () => void;
}

export function HistoryFilters({ filters, onChange, onResync }: HistoryFiltersProps) {
  const set = (patch: Filters) => onChange({ ...filters, ...patch, page: 1 });
  const anyChosen = listsOf(filters).length > 0;
  return (
    <div className="mb-3 space-y-2">
      <div className="flex flex-wrap items-center gap-2">
        <div className="relative max-w-sm flex-1">
          <Search className="absolute left-2 top-1/2 h-4 w-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            className="pl-8"
            placeholder="Search by ID, table, error…"
            value={filters.q ?? ''}
            onChange={(e) => set({ q: e.target.value })}
          />
        </div>
        {menus.map(({ key, label, format }) => (
          <FilterMenu
            key={key}
            label={label}
            options={FILTER_OPTIONS[key]}
            value={filters[key] ?? []}
            onChange={(value) => set({ [key]: value })}
            formatOption={format}
          />
        ))}
        <div className="ml-auto flex gap-2">
          {anyChosen && (
            <Button
              variant="ghost"
              size="sm"
              onClick={() => set({ q: '', type: [], dbKind: [], status: [], source: [] })}
            >
              <X className="mr-1 h-4 w-4" />
              Clear
            </Button>
          )}
          <Button variant="outline" size="sm" onClick={onResync}>
            <RefreshCw className="mr-1 h-4 w-4" />
            Re-sync
          </Button>
        </div>
      </div>
      {anyChosen && (
        <div className="flex flex-wrap gap-1">
          {menus.flatMap(({ key, label, format }) =>
            (filters[key] ?? []).map((value) => (
              <FilterChip
                key={`${key}:${value}`}
                label={`${label}: ${format(value)}`}
                onRemove={() => set({ [key]: (filters[key] ?? []).filter((v) => v !== value) })}
              />
            )),
          )}
        </div>
      )}
    </div>
  );
}
