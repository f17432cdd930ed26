import { Loader2 } from 'lucide-react';
import { Badge, Button, Checkbox, Label } from '../ui';

const SYSTEM_SCHEMAS = [
  'information_schema',
  'pg_catalog',
  'pg_toast',
  'mysql',
  'sys',
  'performance_schema',
];
export const isSystemSchema = (name: string) => SYSTEM_SCHEMAS.includes(name.toLowerCase());

export interface SchemaPickerProps {
  available: readonly string[];
  loading: boolean;
  selected: readonly string[];
  onChange: (schemas: string[]) => void;
}

export function SchemaPicker({ available, loading, selected, onChange }: SchemaPickerProps) {
  const toggle = (schema: string, on: boolean) =>
    onChange(on ? [...selected, schema] : selected.filter((s) => s !== schema));
  return (
    <div className="space-y-2 border-t pt-4">
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <Label>Schemas</Label>
          <Badge variant="secondary" data-testid="schema-count">
            {loading ? (
              <>
                <Loader2 className="mr-1 h-3 w-3 animate-spin" /> discovering…
              </>
            ) : (
              `${available.length} discovered, ${selected.length} selected`
            )}
          </Badge>
        </div>
        {!loading && available.length > 1 && (
          <div className="flex gap-1">
            <Button variant="ghost" size="sm" onClick={() => onChange([...available])}>
              Select all
            </Button>
            <Button variant="ghost" size="sm" onClick={() => onChange([])}>
              Clear
            </Button>
          </div>
        )}
      </div>
      {!loading && available.length > 0 && (
        <ul className="max-h-48 space-y-1 overflow-y-auto rounded-md border p-2">
          {available.map((schema) => (
            <li key={schema}>
              <label className="flex items-center gap-2 text-sm">
                <Checkbox
                  checked={selected.includes(schema)}
                  onCheckedChange={(on) => toggle(schema, on === true)}
                  aria-label={schema}
                />
                <span className="font-mono">{schema}</span>
                {isSystemSchema(schema) && <Badge variant="outline">system</Badge>}
              </label>
            </li>
          ))}
        </ul>
      )}
      {!loading && available.length === 0 && (
        <p className="text-sm text-muted-foreground">No schemas returned by the server.</p>
      )}
      {!loading && available.length > 0 && selected.length === 0 && (
        <p className="text-sm text-amber-600">Pick at least one schema to continue.</p>
      )}
    </div>
  );
}
