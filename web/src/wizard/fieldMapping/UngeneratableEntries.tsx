import { TriangleAlert } from 'lucide-react';
import { Button } from '../../ui';
import { tablePart } from '../availableTable';
import type { FieldMappingByTable } from './fieldMapping';
import { conflictText, type MappingConflict } from './mappingConflicts';

export interface UngeneratableEntriesProps {
  conflicts: readonly MappingConflict[];
  fieldMappingByTable: FieldMappingByTable;
  onRemove: (conflict: MappingConflict) => void;
}

/** The field-mapping entries the generator refuses, each with its reason and its own removal. */
export function UngeneratableEntries({
  conflicts,
  fieldMappingByTable,
  onRemove,
}: UngeneratableEntriesProps) {
  if (conflicts.length === 0) return null;
  return (
    <div
      role="region"
      aria-label="Entries that cannot be generated"
      className="space-y-2 rounded-md border border-amber-500/60 bg-amber-50 p-3 text-sm text-amber-950 dark:bg-amber-950/30 dark:text-amber-100"
    >
      <p className="flex items-center gap-2 font-medium">
        <TriangleAlert className="h-4 w-4" /> These field-mapping entries cannot be generated and
        are left out until you change them:
      </p>
      <ul className="space-y-1">
        {conflicts.map((c) => {
          const text = conflictText(c, fieldMappingByTable[c.table]);
          return (
            <li
              key={`${c.table}/${c.kind}/${c.column}`}
              className="flex items-center justify-between gap-2"
            >
              <span>
                <span className="font-mono">{tablePart(c.table)}</span> · {text}
              </span>
              <Button
                variant="outline"
                size="sm"
                aria-label={`Remove: ${text}`}
                onClick={() => onRemove(c)}
              >
                Remove
              </Button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
