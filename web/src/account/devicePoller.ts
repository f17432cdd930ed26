import { ApiError, lookupErrorCode } from '../api';

export interface DeviceCode {
  device_code: string;
  user_code: string;
  verification_uri: string;
  verification_uri_complete: string;
  expires_in: number;
  interval?: number;
  startedAt: number;
}

export interface DeviceFailure {
  kind: 'expired' | 'denied' | 'error';
  message: string;
}

const EXPIRED_TEXT = 'The code expired before it was entered. Get a new code and try again.';
const DENIED_TEXT = "The request was denied. If this wasn't you, change your password.";
const SLOW_DOWN_MS = 5000;
// Network-like failures: keep polling until the code's deadline.
const PASSED_OVER = new Set(['auth.hv_unreachable', 'auth.hv_error']);

export interface DevicePollerOptions {
  code: DeviceCode;
  poll: (deviceCode: string) => Promise<unknown>;
  onSignedIn: () => void;
  onFailed: (failure: DeviceFailure) => void;
  now?: () => number;
}

/**
 * Polls strictly one answer at a time: the first poll at once, each next one the interval
 * (5 s when absent or 0) plus 5 s for every "slow_down" after the previous answer.
 * Returns the stop function; answers after stopping are ignored.
 */
export function startDevicePolling({
  code,
  poll,
  onSignedIn,
  onFailed,
  now = Date.now,
}: DevicePollerOptions): () => void {
  const baseMs = (code.interval || 5) * 1000;
  const deadline = code.startedAt + code.expires_in * 1000;
  let extraMs = 0;
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const fail = (failure: DeviceFailure) => {
    stopped = true;
    onFailed(failure);
  };

  const once = async () => {
    if (now() >= deadline) return fail({ kind: 'expired', message: EXPIRED_TEXT });
    let answer: unknown;
    try {
      answer = await poll(code.device_code);
    } catch (error) {
      if (stopped) return;
      if (error instanceof ApiError && !PASSED_OVER.has(error.code)) {
        const entry = lookupErrorCode(error.code);
        return fail({ kind: 'error', message: `${entry.title} — ${entry.hint}` });
      }
      answer = null;
    }
    if (stopped) return;
    const result = (typeof answer === 'object' && answer !== null ? answer : {}) as Record<
      string,
      unknown
    >;
    if (Object.hasOwn(result, 'stored')) {
      stopped = true;
      return onSignedIn();
    }
    if (result.status === 'expired') return fail({ kind: 'expired', message: EXPIRED_TEXT });
    if (result.status === 'denied') return fail({ kind: 'denied', message: DENIED_TEXT });
    if (result.status === 'slow_down') extraMs += SLOW_DOWN_MS;
    timer = setTimeout(() => void once(), baseMs + extraMs);
  };

  void once();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}

/** Seconds left on a device code as m:ss, "0:00" once over. */
export function deviceCountdown(code: Pick<DeviceCode, 'expires_in' | 'startedAt'>, at: number) {
  const left = Math.max(0, Math.floor(code.expires_in - (at - code.startedAt) / 1000));
  return `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`;
}
