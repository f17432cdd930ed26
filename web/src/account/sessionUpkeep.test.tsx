import { act, renderHook } from '@testing-library/react';
import { toast } from '../ui/toast';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SIGNED_OUT, type AuthState } from '../app/layout/authState';
import { installFakeBridge } from '../test/fakeBridge';
import { requestForceReauth, useForceReauth, FORCE_REAUTH_EVENT } from './useForceReauth';
import { useSilentRefresh } from './useSilentRefresh';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const MIN = 60_000;
const HOUR = 60 * MIN;
const apiError = (code: string) => () => {
  throw JSON.stringify({ code });
};

/** Mounts the hook over scripted refresh answers; counts refresh calls. */
function mount(answers: unknown[]) {
  const bridge = installFakeBridge({
    auth_refresh: () => {
      const next = answers.length > 1 ? answers.shift() : answers[0];
      return typeof next === 'function' ? next() : next;
    },
  });
  const onForceReauth = vi.fn();
  const onRefreshFailure = vi.fn();
  const hook = renderHook(() => useSilentRefresh({ onForceReauth, onRefreshFailure }));
  const refreshes = () => bridge.calls.filter((c) => c.cmd === 'auth_refresh').length;
  return { hook, onForceReauth, onRefreshFailure, refreshes };
}

const expIn = (ms: number) => ({ refreshed: true, exp: (Date.now() + ms) / 1000 });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('useSilentRefresh', () => {
  it.each([
    ['exp 30 min ahead: no early run', [expIn(30 * MIN), { refreshed: false }], 2 * HOUR, 1],
    ['exp 3 h ahead: a run after 2 h', [expIn(3 * HOUR), { refreshed: false }], 2 * HOUR, 2],
    ['exp 8 h ahead: only the 6 h interval', [expIn(8 * HOUR), { refreshed: false }], 5 * HOUR, 1],
    ['refreshed false: nothing early', [{ refreshed: false }], 5 * HOUR, 1],
    ['6 h interval', [{ refreshed: false }], 6 * HOUR, 2],
  ])('%s', async (_, answers, elapsed, runs) => {
    const { refreshes } = mount(answers);
    await act(() => vi.advanceTimersByTimeAsync(elapsed));
    expect(refreshes()).toBe(runs);
  });

  it('retries 5 minutes after a transient failure when the expiry is near', async () => {
    const { refreshes, onRefreshFailure } = mount([
      expIn(3 * HOUR),
      apiError('auth.hv_unreachable'),
      { refreshed: false },
    ]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    window.dispatchEvent(new Event('focus')); // less than an hour: no run
    await act(() => vi.advanceTimersByTimeAsync(HOUR + 1));
    window.dispatchEvent(new Event('focus')); // fails
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(refreshes()).toBe(2);
    expect(onRefreshFailure).toHaveBeenCalledOnce();
    await act(() => vi.advanceTimersByTimeAsync(5 * MIN));
    expect(refreshes()).toBe(3);
  });

  it('a first failure without a known expiry schedules no retry', async () => {
    const { refreshes, onRefreshFailure } = mount([apiError('auth.hv_unreachable')]);
    await act(() => vi.advanceTimersByTimeAsync(HOUR));
    expect(onRefreshFailure).toHaveBeenCalledOnce();
    expect(console.warn).toHaveBeenCalledWith(
      'useSilentRefresh: refresh failed',
      expect.anything(),
    );
    expect(refreshes()).toBe(1);
  });

  it('forces re-authentication on a session-ending code, without a failure callback', async () => {
    const { onForceReauth, onRefreshFailure } = mount([apiError('auth.token_invalid')]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(onForceReauth).toHaveBeenCalledWith('orphaned');
    expect(onRefreshFailure).not.toHaveBeenCalled();
  });

  it('stops everything at unmount', async () => {
    const { hook, refreshes } = mount([expIn(3 * HOUR)]);
    await act(() => vi.advanceTimersByTimeAsync(0));
    hook.unmount();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(7 * HOUR);
    expect(refreshes()).toBe(1);
  });
});

describe('useForceReauth', () => {
  const start: AuthState = { sessionState: 'signed_in', reShowReason: null, email: 'a@b.c' };

  it.each([
    ['token-revoked', 'revoked'],
    ['orphaned', 'tampered'],
    ['expired', 'expired'],
    ['sub-mismatch', 'sub-mismatch'],
    ['whatever', 'tampered'],
  ])('%s signs out with the re-show reason %s, even when clearing fails', async (reason, shown) => {
    const bridge = installFakeBridge({ auth_clear_jwt: apiError('sidecar.exited') });
    let state = start;
    const setAuthState = (next: AuthState | ((c: AuthState) => AuthState)) => {
      state = typeof next === 'function' ? next(state) : next;
    };
    const { result } = renderHook(() => useForceReauth({ setAuthState }));
    await act(() => result.current.onForceReauth(reason));
    expect(bridge.calls).toEqual([{ cmd: 'auth_clear_jwt' }]);
    expect(state).toEqual({ ...start, sessionState: SIGNED_OUT.sessionState, reShowReason: shown });
  });

  it('warns of a transient failure with a toast only', () => {
    const { result } = renderHook(() => useForceReauth({ setAuthState: vi.fn() }));
    result.current.onRefreshFailure();
    expect(toast.warning).toHaveBeenCalledWith(
      'Connection issue — session will retry automatically.',
    );
  });

  it('carries the reason in the window event', () => {
    const seen = vi.fn();
    window.addEventListener(FORCE_REAUTH_EVENT, seen);
    requestForceReauth('expired');
    window.removeEventListener(FORCE_REAUTH_EVENT, seen);
    expect((seen.mock.calls[0][0] as CustomEvent).detail).toEqual({ reason: 'expired' });
  });
});
