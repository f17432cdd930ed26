import { History, Loader2 } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import type { HistoryFilters as Filters } from '../api';
import { PageShell } from '../app/PageShell';
import { CloudSyncBadge } from './CloudSyncBadge';
import { HistoryEmptyState } from './HistoryEmptyState';
import { HistoryFilters, listsOf } from './HistoryFilters';
import { HistoryTable } from './HistoryTable';
import { showingText } from './historyFacts';
import { OfflineBanner } from './OfflineBanner';
import { useHistoryActions } from './useHistoryActions';
import { useHistoryList } from './useHistoryList';
import { useHistoryStatus } from './useHistoryStatus';

const INITIAL: Filters = { page: 1, limit: 100 };

const hasFilters = (f: Filters) =>
  Boolean(f.q) || listsOf(f).length > 0 || f.after != null || f.before != null;

export default function GenerationHistoryPage() {
  const [filters, setFilters] = useState<Filters>(INITIAL);
  const { data, loading, reload } = useHistoryList(filters);
  const { status, refresh } = useHistoryStatus();
  const afterAction = useCallback(() => {
    reload();
    refresh();
  }, [reload, refresh]);
  const { syncFailed, sync } = useHistoryActions(afterAction);

  useEffect(() => {
    void sync({ silent: true });
  }, [sync]);

  const items = data?.items ?? [];
  const loud = () => void sync();
  return (
    <PageShell
      title={
        <span className="flex items-center gap-2">
          <History className="h-5 w-5" />
          Generation history
        </span>
      }
      description="Every API you've generated on this desktop. Click a row for details, run, or delete."
      actions={<CloudSyncBadge status={status} syncFailed={syncFailed} />}
    >
      <OfflineBanner status={status} onRetry={loud} />
      <HistoryFilters filters={filters} onChange={setFilters} onResync={loud} />
      {loading && items.length === 0 && (
        <p className="flex items-center gap-2 py-8 text-sm text-muted-foreground">
          <Loader2 className="h-4 w-4 animate-spin" />
          Loading history…
        </p>
      )}
      {!loading && items.length > 0 && (
        <>
          <HistoryTable items={items} />
          <p className="mt-2 text-right text-xs text-muted-foreground">
            {showingText(items.length, data?.total ?? null)}
          </p>
        </>
      )}
      {!loading && items.length === 0 && (
        <HistoryEmptyState hasFilters={hasFilters(filters)} onClear={() => setFilters(INITIAL)} />
      )}
    </PageShell>
  );
}
