import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../ui/toast';
import { HistoryClient } from '../api';
import { showErrorToast } from '../app/errors';
import { pauseReasonTexts } from '../drafts/sync/syncTexts';

/** The history's sync, one at a time; `after` runs once each sync has ended. */
export function useHistoryActions(after: () => void) {
  const [syncFailed, setSyncFailed] = useState(false);
  const afterRef = useRef(after);
  useEffect(() => {
    afterRef.current = after;
  }, [after]);
  const running = useRef<Promise<void> | null>(null);

  const sync = useCallback(({ silent = false }: { silent?: boolean } = {}) => {
    const run = async () => {
      try {
        const answer = await HistoryClient.sync();
        const failed = !answer.ok && answer.reason !== null && answer.reason !== 'signed_out';
        setSyncFailed(failed);
        if (failed && !silent) {
          toast.error(
            pauseReasonTexts[answer.reason ?? 'sync_failed'],
            answer.error ? { description: answer.error } : undefined,
          );
        }
      } catch (error) {
        setSyncFailed(true);
        if (!silent) showErrorToast(error, 'Sync failed');
      }
      afterRef.current();
    };
    running.current ??= run().finally(() => {
      running.current = null;
    });
    return running.current;
  }, []);

  return { syncFailed, sync };
}
