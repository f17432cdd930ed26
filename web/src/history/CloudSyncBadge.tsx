import { AlertTriangle, CheckCircle2, Cloud, CloudOff, Loader2 } from 'lucide-react';
import type { HistoryStatus } from '../api';
import { syncStatusLabels } from '../drafts/sync/syncTexts';
import { useNow } from '../lib/useNow';
import { Badge } from '../ui';
import { syncAge } from './historyFacts';

const icon = 'mr-1 h-3 w-3';

export function CloudSyncBadge({
  status,
  syncFailed,
}: {
  status: HistoryStatus | null;
  syncFailed: boolean;
}) {
  const now = useNow();
  if (!status) {
    return (
      <Badge variant="secondary">
        <Loader2 className={`${icon} animate-spin`} />
        Loading…
      </Badge>
    );
  }
  if (!status.signed_in) {
    return (
      <Badge variant="outline">
        <Cloud className={icon} />
        Sign in to cloud
      </Badge>
    );
  }
  if (!status.online) {
    return (
      <Badge variant="outline" className="border-amber-500/40 text-amber-600">
        <CloudOff className={icon} />
        Offline
      </Badge>
    );
  }
  if (syncFailed) {
    return (
      <Badge variant="outline" className={syncStatusLabels.error.classes}>
        <AlertTriangle className={icon} />
        Sync failed
      </Badge>
    );
  }
  return (
    <Badge variant="outline" className="border-emerald-500/30 bg-emerald-500/10 text-emerald-700">
      <CheckCircle2 className={icon} />
      Synced · {syncAge(status.last_sync_at, now)}
    </Badge>
  );
}
