import { useEffect, useRef } from 'react';
import { CommandClient } from '../api';
import {
  FOCUS_THRESHOLD_MS,
  REFRESH_INTERVAL_MS,
  RETRY_DELAY_MS,
  forceReasonOf,
  preExpiryDelay,
  shouldRetry,
  type ForceReason,
} from './refreshRules';

export interface SilentRefreshCallbacks {
  onForceReauth: (reason: ForceReason) => void;
  onRefreshFailure: (error: unknown) => void;
}

/**
 * Keeps the cloud session fresh while mounted: at mount, every 6 hours, on focus after an
 * hour, an hour before a near expiry and 5 minutes after a transient failure.
 */
export function useSilentRefresh(callbacks: SilentRefreshCallbacks): void {
  const latest = useRef(callbacks);
  useEffect(() => {
    latest.current = callbacks;
  });

  useEffect(() => {
    let live = true;
    let lastRun = 0;
    let expiry: number | null = null;
    let pending: ReturnType<typeof setTimeout> | undefined;

    const schedule = (delay: number) => {
      clearTimeout(pending);
      pending = setTimeout(() => void run(), delay);
    };

    const run = async () => {
      lastRun = Date.now();
      try {
        const result = (await CommandClient.auth.refresh()) as {
          refreshed?: unknown;
          exp?: unknown;
        } | null;
        if (!live || result?.refreshed !== true || typeof result.exp !== 'number') return;
        expiry = result.exp;
        clearTimeout(pending);
        const delay = preExpiryDelay(expiry, Date.now());
        if (delay !== null) schedule(delay);
      } catch (error) {
        if (!live) return;
        const reason = forceReasonOf(error);
        if (reason) return latest.current.onForceReauth(reason);
        console.warn('useSilentRefresh: refresh failed', error);
        latest.current.onRefreshFailure(error);
        if (shouldRetry(expiry, Date.now())) schedule(RETRY_DELAY_MS);
      }
    };

    const onFocus = () => {
      if (Date.now() - lastRun > FOCUS_THRESHOLD_MS) void run();
    };

    void run();
    const interval = setInterval(() => void run(), REFRESH_INTERVAL_MS);
    window.addEventListener('focus', onFocus);
    return () => {
      live = false;
      clearTimeout(pending);
      clearInterval(interval);
      window.removeEventListener('focus', onFocus);
    };
  }, []);
}
