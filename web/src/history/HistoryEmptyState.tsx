import { History, Package } from 'lucide-react';
import { Link } from 'react-router-dom';
import { Button } from '../ui';

export function HistoryEmptyState({
  hasFilters,
  onClear,
}: {
  hasFilters: boolean;
  onClear: () => void;
}) {
  const Icon = hasFilters ? History : Package;
  return (
    <div className="flex flex-col items-center gap-2 rounded-lg border border-dashed p-10 text-center">
      <Icon className="h-8 w-8 text-muted-foreground" />
      {hasFilters ? (
        <>
          <p className="font-medium">No matches</p>
          <p className="text-sm text-muted-foreground">Try clearing your filters or search term.</p>
          <Button variant="outline" size="sm" onClick={onClear}>
            Clear filters
          </Button>
        </>
      ) : (
        <>
          <p className="font-medium">No generations yet</p>
          <p className="text-sm text-muted-foreground">
            Head to Dravin to connect a database and generate your first API. Every generation lands
            here automatically.
          </p>
          <Button size="sm" asChild>
            <Link to="/dravin">Open Dravin</Link>
          </Button>
        </>
      )}
    </div>
  );
}
