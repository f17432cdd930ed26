import { Badge } from '../ui';
import { joinClasses } from '../ui/joinClasses';
import { DatabaseCatalog, logoUrl } from './databaseCatalog';

export interface DatabasePickerProps {
  selectedDb: string | null;
  onSelect: (engine: string) => void;
}

export function DatabasePicker({ selectedDb, onSelect }: DatabasePickerProps) {
  return (
    <div className="grid grid-cols-2 gap-3 sm:grid-cols-4">
      {DatabaseCatalog.map((db) => (
        <button
          key={db.id}
          type="button"
          data-engine={db.id}
          aria-disabled={db.comingSoon || undefined}
          aria-pressed={db.id === selectedDb}
          onClick={() => db.comingSoon || onSelect(db.id)}
          className={joinClasses(
            'flex flex-col items-center gap-2 rounded-lg border bg-card p-4 text-sm transition-colors',
            db.id === selectedDb && 'ring-2 ring-primary',
            db.comingSoon ? 'cursor-not-allowed opacity-50' : 'hover:bg-accent',
          )}
        >
          <img src={logoUrl(db.id)} alt={db.name} loading="lazy" className="h-10 w-10" />
          <span className="font-medium">{db.name}</span>
          {db.comingSoon ? (
            <Badge variant="secondary">Coming soon</Badge>
          ) : (
            db.restOnly && <Badge variant="outline">REST only</Badge>
          )}
        </button>
      ))}
    </div>
  );
}
