import { useCallback, useEffect, useRef, useState } from 'react';
import { toast } from '../ui/toast';
import { HistoryClient } from '../api';
import { showErrorToast } from '../app/errors';
import { pauseReasonTexts } from '../drafts/sync/syncTexts';
import { errorText } from '../lib/errorText';

/** The history's sync, one at a time; `after` runs once each sync has ended. A sync that is
 *  not silent, asked for while a silent one runs, waits for it and then runs and tells its
 *  own outcome; any other call shares the sync under way. */
export function useHistoryActions(after: () => void) {
  const [syncFailed, setSyncFailed] = useState(false);
  const afterRef = useRef(after);
  useEffect(() => {
    afterRef.current = after;
  }, [after]);
  const running = useRef<{ done: Promise<void>; silent: boolean } | null>(null);

  const sync = useCallback(({ silent = false }: { silent?: boolean } = {}) => {
    const run = async () => {
      try {
        const answer = await HistoryClient.sync();
        const failed = !answer.ok && answer.reason !== null && answer.reason !== 'signed_out';
        setSyncFailed(failed);
        if (failed && !silent) {
          toast.error(
            pauseReasonTexts[answer.reason ?? 'sync_failed'],
            answer.error ? { description: errorText(answer.error) } : undefined,
          );
        }
      } catch (error) {
        setSyncFailed(true);
        if (!silent) showErrorToast(error, 'Sync failed');
      }
      afterRef.current();
    };
    const current = running.current;
    if (current && (silent || !current.silent)) return current.done;
    const entry = {
      silent,
      done: (current ? current.done.then(run) : run()).finally(() => {
        if (running.current === entry) running.current = null;
      }),
    };
    running.current = entry;
    return entry.done;
  }, []);

  return { syncFailed, sync };
}
