import { Pencil, X } from 'lucide-react';
import { useState } from 'react';
import { Button, Card, CardContent, DraftInput, OptionSelect } from '../../ui';
import type { ColumnInfo } from '../availableTable';
import {
  DEFAULT_TYPE,
  mappingEdits as edit,
  OVERRIDE_TYPES,
  own,
  type FieldMapping,
} from './fieldMapping';

const TYPE_OPTIONS = [
  { value: DEFAULT_TYPE, label: 'default' },
  ...OVERRIDE_TYPES.map((t) => ({ value: t, label: t })),
];

export interface RenamesCardProps {
  mapping: FieldMapping;
  columns: ColumnInfo[];
  onEdit: (change: (m: FieldMapping) => FieldMapping) => void;
}

/** Public names and exposed types, one row per column. */
export function RenamesCard({ mapping, columns, onEdit }: RenamesCardProps) {
  const [editing, setEditing] = useState<string | null>(null);
  return (
    <Card>
      <CardContent className="space-y-2 p-4">
        <div className="flex items-center justify-between">
          <div>
            <p className="font-medium">Renames &amp; type overrides</p>
            <p className="text-xs text-muted-foreground">
              Change the public field name or the exposed data type.
            </p>
          </div>
          <Button variant="ghost" size="sm" onClick={() => onEdit(edit.resetAll)}>
            Reset all
          </Button>
        </div>
        <ul className="divide-y">
          {columns.map(({ name }) => {
            const rename = own(mapping.renames, name);
            const type = own(mapping.typeOverrides, name);
            const open = editing === name || rename !== undefined || type !== undefined;
            if (!open) {
              return (
                <li key={name} className="flex items-center justify-between py-1">
                  <span className="font-mono text-sm">{name}</span>
                  <Button
                    variant="ghost"
                    size="icon"
                    aria-label={`Edit ${name}`}
                    onClick={() => setEditing(name)}
                  >
                    <Pencil className="h-4 w-4" />
                  </Button>
                </li>
              );
            }
            return (
              <li key={name} className="flex flex-wrap items-center gap-2 py-1">
                <span className="font-mono text-sm">{name}</span>
                <span aria-hidden>→</span>
                <DraftInput
                  className="h-8 w-40 font-mono"
                  aria-label={`Public name of ${name}`}
                  autoFocus={editing === name && rename === undefined}
                  value={rename ?? name}
                  onText={(text) => onEdit((m) => edit.rename(m, name, text))}
                  onBlur={() => setEditing((e) => (e === name ? null : e))}
                />
                <span className="text-xs text-muted-foreground">Type</span>
                <OptionSelect
                  label={`Type of ${name}`}
                  className="h-8 w-32"
                  placeholder="default"
                  value={type ?? ''}
                  options={TYPE_OPTIONS}
                  onChange={(t) => onEdit((m) => edit.setType(m, name, t))}
                />
                <Button
                  variant="ghost"
                  size="icon"
                  aria-label={`Clear override for ${name}`}
                  onClick={() => onEdit((m) => edit.clearOverride(m, name))}
                >
                  <X className="h-4 w-4" />
                </Button>
              </li>
            );
          })}
        </ul>
      </CardContent>
    </Card>
  );
}
