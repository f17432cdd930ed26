import { useState } from 'react';
import { Card, CardContent, Input } from '../../ui';
import { joinClasses } from '../../ui/joinClasses';
import { tablePart, type AvailableTable } from '../availableTable';
import type { TableMode } from '../wizardState';
import { toRouteSegment } from './applyFieldMappingToOpenApi';
import { ColumnZones } from './ColumnZones';
import {
  completeMapping,
  mappingEdits as edit,
  type FieldMapping,
  type FieldMappingByTable,
} from './fieldMapping';
import { withoutConflict, type MappingConflict } from './mappingConflicts';
import { RenamesCard } from './RenamesCard';
import { UngeneratableEntries } from './UngeneratableEntries';
import { useMappingColumns } from './useMappingColumns';

export interface FieldMappingStepProps {
  selectedTables: readonly string[];
  availableTables: readonly AvailableTable[];
  selectedColumnsByTable: Record<string, string[]>;
  tableMode: TableMode;
  fieldMappingByTable: FieldMappingByTable;
  setFieldMappingByTable: (next: FieldMappingByTable) => void;
  /** Entries of the mappings that the generator refuses. */
  conflicts?: readonly MappingConflict[];
}

function Note({ title, text }: { title?: string; text: string }) {
  return (
    <Card>
      <CardContent className="space-y-1 p-6 text-sm">
        {title && <p className="font-medium">{title}</p>}
        <p className="text-muted-foreground">{text}</p>
      </CardContent>
    </Card>
  );
}

/** Step 3: the REST shape of each selected table (route, filters, sorting, names, types). */
export function FieldMappingStep(p: FieldMappingStepProps) {
  const [chosen, setChosen] = useState<string | null>(null);
  const { columnsOf, loading } = useMappingColumns(p);
  const active =
    chosen !== null && p.selectedTables.includes(chosen) ? chosen : (p.selectedTables[0] ?? null);

  if (p.tableMode === 'query') {
    return (
      <Note
        title="Field Mapping"
        text="Field mapping applies to table selection. Skip this step for custom SQL — the API returns query results with pagination only."
      />
    );
  }
  if (active === null) return <Note text="Select one or more tables first." />;

  const mapping = completeMapping(p.fieldMappingByTable[active]);
  const columns = columnsOf(active);
  const onEdit = (change: (m: FieldMapping) => FieldMapping) =>
    p.setFieldMappingByTable({
      ...p.fieldMappingByTable,
      [active]: change(completeMapping(p.fieldMappingByTable[active])),
    });

  return (
    <div className="space-y-4" data-testid="field-mapping-step">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h2 className="text-xl font-semibold">Field Mapping</h2>
          <p className="text-sm text-muted-foreground">
            Optional — rename the API endpoint, drag columns into <strong>Filterable</strong> or{' '}
            <strong>Sortable</strong>, and override names or data types. You can skip this step
            entirely.
          </p>
        </div>
        <div className="flex flex-wrap gap-1" role="group" aria-label="Mapped table">
          {p.selectedTables.map((key) => (
            <button
              key={key}
              type="button"
              aria-pressed={key === active}
              onClick={() => setChosen(key)}
              className={joinClasses(
                'rounded-full border px-3 py-1 text-xs',
                key === active && 'border-primary bg-primary text-primary-foreground',
              )}
            >
              {tablePart(key)}
            </button>
          ))}
        </div>
      </div>

      <Card>
        <CardContent className="space-y-1 p-4">
          <label htmlFor="endpoint-name" className="text-sm font-medium">
            API endpoint
          </label>
          <div className="flex items-center gap-1 font-mono text-sm">
            <span className="text-muted-foreground">/api/</span>
            <Input
              id="endpoint-name"
              className="font-mono"
              placeholder={toRouteSegment(tablePart(active))}
              value={mapping.endpointName}
              onChange={(e) => {
                const text = e.target.value;
                onEdit((m) => edit.setEndpointName(m, text));
              }}
            />
          </div>
          <p className="text-xs text-muted-foreground">
            Defaults to the table name. Change it to rename the generated route (filters/sort still
            apply).
          </p>
        </CardContent>
      </Card>

      <UngeneratableEntries
        conflicts={p.conflicts ?? []}
        fieldMappingByTable={p.fieldMappingByTable}
        onRemove={(c) => p.setFieldMappingByTable(withoutConflict(p.fieldMappingByTable, c))}
      />
      <ColumnZones mapping={mapping} columns={columns} loading={loading} onEdit={onEdit} />
      <RenamesCard mapping={mapping} columns={columns} onEdit={onEdit} />
    </div>
  );
}
