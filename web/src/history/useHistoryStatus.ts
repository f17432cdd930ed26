import { useCallback, useEffect, useState } from 'react';
import { HistoryClient, type HistoryStatus } from '../api';
import { HISTORY_STATUS_POLL_MS } from '../lib/syncTimers';
import { asError } from '../lib/errorText';

/** The history's sync status, asked again one interval after each answer while shown. */
export function useHistoryStatus(intervalMs = HISTORY_STATUS_POLL_MS) {
  const [status, setStatus] = useState<HistoryStatus | null>(null);
  const [error, setError] = useState<Error | null>(null);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let shown = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () =>
      HistoryClient.status()
        .then(
          (answer) => {
            if (!shown) return;
            setStatus(answer);
            setError(null);
          },
          (failure: unknown) => shown && setError(asError(failure)),
        )
        .finally(() => {
          if (shown) timer = setTimeout(ask, intervalMs);
        });
    void ask();
    return () => {
      shown = false;
      clearTimeout(timer);
    };
  }, [intervalMs, round]);
  // A new round asks at once and drops the waiting question.
  const refresh = useCallback(() => setRound((n) => n + 1), []);
  return { status, error, refresh };
}
