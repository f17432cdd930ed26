import { useEffect, useState } from 'react';

/** The current time in epoch milliseconds, renewed every `everyMs` so that ages stay true. */
export function useNow(everyMs = 30000): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}
