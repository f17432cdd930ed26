import { RefreshCw } from 'lucide-react';
import { Button, joinClasses } from '../../ui';

export function SyncNowButton({
  syncing,
  sentence,
  onSync,
}: {
  syncing: boolean;
  sentence: string | null;
  onSync: () => void;
}) {
  return (
    <Button
      variant="outline"
      size="sm"
      aria-label="Sync now"
      title={sentence ?? 'Sync drafts with Velquor Cloud'}
      disabled={syncing}
      onClick={onSync}
    >
      <RefreshCw className={joinClasses('mr-1 h-4 w-4', syncing && 'animate-spin')} />
      {syncing ? 'Syncing...' : 'Sync now'}
    </Button>
  );
}
