import {
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  rectIntersection,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type DragEndEvent,
} from '@dnd-kit/core';
import { GripVertical, X } from 'lucide-react';
import { useState, type KeyboardEventHandler, type ReactNode } from 'react';
import { Badge, Button, Card, CardContent, Checkbox, Input, OptionSelect } from '../../ui';
import { joinClasses } from '../../ui/joinClasses';
import type { ColumnInfo } from '../availableTable';
import {
  mappingEdits as edit,
  publicName,
  type FieldMapping,
  type SortOrder,
} from './fieldMapping';
import { zoneKeyboardCoordinates } from './zoneKeyboardCoordinates';

export interface ColumnZonesProps {
  mapping: FieldMapping;
  columns: ColumnInfo[];
  loading: boolean;
  onEdit: (change: (m: FieldMapping) => FieldMapping) => void;
}

const ORDERS = [
  { value: 'asc', label: 'asc' },
  { value: 'desc', label: 'desc' },
];

/** The column list and the two zones, with drag and drop between them. */
export function ColumnZones({ mapping, columns, loading, onEdit }: ColumnZonesProps) {
  const [search, setSearch] = useState('');
  const [dragged, setDragged] = useState<string | null>(null);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 6 } }),
    useSensor(KeyboardSensor, { coordinateGetter: zoneKeyboardCoordinates }),
  );
  const needle = search.trim().toLowerCase();
  const shown = needle
    ? columns.filter(
        (c) =>
          c.name.toLowerCase().includes(needle) ||
          publicName(mapping, c.name).toLowerCase().includes(needle),
      )
    : columns;
  const typeOf = (name: string) => columns.find((c) => c.name === name)?.type;
  const all = columns.map((c) => c.name);

  const dropped = (e: DragEndEvent) => {
    setDragged(null);
    const column = e.active.data.current?.column as string | undefined;
    if (column === undefined) return;
    if (e.over?.id === 'zone-filterable') onEdit((m) => edit.addFilter(m, column));
    if (e.over?.id === 'zone-sortable') onEdit((m) => edit.addSort(m, column));
  };

  return (
    <DndContext
      sensors={sensors}
      collisionDetection={rectIntersection}
      onDragStart={(e) => setDragged((e.active.data.current?.column as string) ?? null)}
      onDragEnd={dropped}
      onDragCancel={() => setDragged(null)}
    >
      <div className="grid gap-4 lg:grid-cols-2">
        <Card>
          <CardContent className="space-y-2 p-4">
            <p className="font-medium">All columns</p>
            <p className="text-xs text-muted-foreground">
              Drag a column to a zone, or use the quick buttons.
            </p>
            <Input
              placeholder="Search columns..."
              aria-label="Search columns"
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            {loading && columns.length === 0 && (
              <p className="text-sm text-muted-foreground">Loading columns…</p>
            )}
            {shown.length === 0 && !(loading && columns.length === 0) && (
              <p className="text-sm text-muted-foreground">No columns.</p>
            )}
            <ul className="space-y-1">
              {shown.map((c) => (
                <ColumnCard key={c.name} column={c} mapping={mapping} dimmed={dragged === c.name}>
                  <Button
                    variant="outline"
                    size="sm"
                    onClick={() => onEdit((m) => edit.addFilter(m, c.name))}
                  >
                    + Filter
                  </Button>
                  <Button
                    variant="outline"
                    size="sm"
                    onClick={() => onEdit((m) => edit.addSort(m, c.name))}
                  >
                    + Sort
                  </Button>
                </ColumnCard>
              ))}
            </ul>
          </CardContent>
        </Card>
        <div className="space-y-4">
          <Zone
            id="zone-filterable"
            title="Filterable columns"
            count={mapping.filterable.length}
            hint="Exposed as query filters, e.g. ?status=active"
            onAddAll={() => onEdit((m) => edit.allFilters(m, all))}
            onClear={() => onEdit(edit.clearFilters)}
          >
            {mapping.filterable.map((name) => (
              <Chip
                key={name}
                label={publicName(mapping, name)}
                type={typeOf(name)}
                column={name}
                onRemove={() => onEdit((m) => edit.removeFilter(m, name))}
              >
                <label className="flex items-center gap-1 text-xs">
                  <Checkbox
                    aria-label={`Mandatory ${name}`}
                    checked={mapping.mandatoryFilters.includes(name)}
                    onCheckedChange={(on) => onEdit((m) => edit.setMandatory(m, name, on === true))}
                  />
                  Mandatory
                </label>
              </Chip>
            ))}
          </Zone>
          <Zone
            id="zone-sortable"
            title="Sortable columns"
            count={mapping.sortable.length}
            hint="Allowed in ?sort=column&order=asc|desc"
            onAddAll={() => onEdit((m) => edit.allSorts(m, all))}
            onClear={() => onEdit(edit.clearSorts)}
          >
            {mapping.sortable.map((name) => {
              const isDefault = mapping.defaultSort?.column === name;
              return (
                <Chip
                  key={name}
                  label={publicName(mapping, name)}
                  type={typeOf(name)}
                  column={name}
                  onRemove={() => onEdit((m) => edit.removeSort(m, name))}
                >
                  <label className="flex items-center gap-1 text-xs">
                    <Checkbox
                      aria-label={`Default sort ${name}`}
                      checked={isDefault}
                      onCheckedChange={(on) =>
                        onEdit((m) => edit.setDefaultSort(m, name, on === true))
                      }
                    />
                    Default sort
                  </label>
                  {isDefault && (
                    <OptionSelect
                      label={`Sort order ${name}`}
                      className="h-7 w-20"
                      value={mapping.defaultSort?.order ?? 'asc'}
                      options={ORDERS}
                      onChange={(o) => onEdit((m) => edit.setSortOrder(m, name, o as SortOrder))}
                    />
                  )}
                </Chip>
              );
            })}
          </Zone>
        </div>
      </div>
      <DragOverlay>
        {dragged !== null && (
          <span
            data-column={dragged}
            className="rounded-md border bg-background px-2 py-1 font-mono text-sm shadow"
          >
            {publicName(mapping, dragged)}
          </span>
        )}
      </DragOverlay>
    </DndContext>
  );
}

function ColumnCard(p: {
  column: ColumnInfo;
  mapping: FieldMapping;
  dimmed: boolean;
  children: ReactNode;
}) {
  const { name, type } = p.column;
  const { setNodeRef, setActivatorNodeRef, listeners, attributes } = useDraggable({
    id: `col:${name}`,
    data: { column: name },
  });
  // The whole card follows the pointer; the grip is the keyboard's handle, so the card's own
  // buttons keep their keys.
  const { onKeyDown, ...pointer } = listeners ?? {};
  const shownName = publicName(p.mapping, name);
  return (
    <li
      ref={setNodeRef}
      {...pointer}
      data-column={name}
      className={joinClasses(
        'flex items-center gap-2 rounded-md border p-2',
        p.dimmed && 'opacity-40',
      )}
    >
      <span
        ref={setActivatorNodeRef}
        {...attributes}
        onKeyDown={onKeyDown as KeyboardEventHandler | undefined}
        aria-label={`Drag ${name}`}
        className="cursor-grab text-muted-foreground"
      >
        <GripVertical className="h-4 w-4" />
      </span>
      <span className="min-w-0 flex-1">
        <span className="block truncate font-mono text-sm">
          {shownName}
          {shownName !== name && <span className="text-muted-foreground"> ({name})</span>}
        </span>
        <span className="block text-xs text-muted-foreground">{type ?? 'unknown'}</span>
      </span>
      {p.children}
    </li>
  );
}

function Zone(p: {
  id: string;
  title: string;
  count: number;
  hint: string;
  onAddAll: () => void;
  onClear: () => void;
  children: ReactNode;
}) {
  const { setNodeRef, isOver } = useDroppable({ id: p.id });
  return (
    <section
      ref={setNodeRef}
      aria-label={p.title}
      data-zone={p.id}
      className={joinClasses(
        'space-y-2 rounded-md border-2 border-dashed p-4',
        isOver && 'border-primary bg-primary/5',
      )}
    >
      <div className="flex items-center justify-between gap-2">
        <p className="flex items-center gap-2 font-medium">
          {p.title} <Badge variant="secondary">{p.count}</Badge>
        </p>
        <div className="flex gap-1">
          <Button variant="ghost" size="sm" onClick={p.onAddAll}>
            + Add all
          </Button>
          <Button variant="ghost" size="sm" onClick={p.onClear}>
            Clear
          </Button>
        </div>
      </div>
      <p className="text-xs text-muted-foreground">{p.hint}</p>
      <ul className="flex flex-wrap gap-2">{p.children}</ul>
    </section>
  );
}

function Chip(p: {
  label: string;
  type?: string;
  column: string;
  onRemove: () => void;
  children: ReactNode;
}) {
  return (
    <li className="flex items-center gap-2 rounded-md border px-2 py-1 text-sm">
      <span className="font-mono">{p.label}</span>
      {p.type && <span className="text-xs text-muted-foreground">{p.type}</span>}
      <Button
        variant="ghost"
        size="icon"
        className="h-5 w-5"
        aria-label={`Remove ${p.column}`}
        onClick={p.onRemove}
      >
        <X className="h-3 w-3" />
      </Button>
      {p.children}
    </li>
  );
}
