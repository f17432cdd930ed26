import { useCallback, useEffect, useState } from 'react';
import { HistoryClient, type HistoryFilters, type HistoryListResult } from '../api';
import { asError } from '../lib/errorText';

interface Held {
  stamp: string;
  data: HistoryListResult | null;
  error: Error | null;
}

/** The history list for the filters; it loads again when their JSON text changes. */
export function useHistoryList(filters: HistoryFilters) {
  const key = JSON.stringify(filters);
  const [round, setRound] = useState(0);
  const [held, setHeld] = useState<Held>({ stamp: '', data: null, error: null });
  // A load is running while no answer for these filters and this round is held.
  const stamp = `${round}:${key}`;
  useEffect(() => {
    let current = true;
    HistoryClient.list(JSON.parse(key) as HistoryFilters).then(
      (data) => current && setHeld({ stamp, data, error: null }),
      (error: unknown) =>
        current && setHeld((was) => ({ stamp, data: was.data, error: asError(error) })),
    );
    return () => {
      current = false;
    };
  }, [key, stamp]);
  const reload = useCallback(() => setRound((n) => n + 1), []);
  return { data: held.data, loading: held.stamp !== stamp, error: held.error, reload };
}
