import { Info } from 'lucide-react';
import { Link } from 'react-router-dom';
import { Button } from '../../ui';

export function PulledDraftBanner({
  onReload,
  deleted = false,
}: {
  onReload: () => void;
  deleted?: boolean;
}) {
  return (
    <div
      role="status"
      className="flex items-center gap-3 rounded-md border border-blue-500/40 bg-blue-500/10 px-3 py-2 text-sm text-blue-700"
    >
      <Info className="h-4 w-4 shrink-0" />
      <span className="flex-1">
        {deleted
          ? 'This draft was deleted on another device. Autosave is off for it.'
          : 'This draft was updated on another device. Autosave is paused until you reload it.'}
      </span>
      {deleted ? (
        <Button variant="outline" size="sm" asChild>
          <Link to="/drafts">Back to drafts</Link>
        </Button>
      ) : (
        <Button variant="outline" size="sm" onClick={onReload}>
          Reload draft
        </Button>
      )}
    </div>
  );
}
