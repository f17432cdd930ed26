import { CloudOff } from 'lucide-react';
import type { HistoryStatus } from '../api';
import { Alert, AlertDescription, Button } from '../ui';

export function OfflineBanner({
  status,
  onRetry,
}: {
  status: HistoryStatus | null;
  onRetry: () => void;
}) {
  if (!status || !status.signed_in || status.online) return null;
  return (
    <Alert className="mb-3 border-amber-500/40 bg-amber-500/10 text-amber-800">
      <AlertDescription className="flex items-center gap-2">
        <CloudOff className="h-4 w-4 shrink-0" />
        <span className="flex-1">Offline mode — showing local history only.</span>
        <Button size="sm" variant="outline" onClick={onRetry}>
          Try reconnect
        </Button>
      </AlertDescription>
    </Alert>
  );
}
