import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api';
import { deviceCountdown, startDevicePolling, type DeviceCode } from './devicePoller';

const code = (over: Partial<DeviceCode> = {}): DeviceCode => ({
  device_code: 'dev-1',
  user_code: 'ABCD-EFGH',
  verification_uri: 'https://cloud.test/device',
  verification_uri_complete: 'https://cloud.test/device?code=ABCD-EFGH',
  expires_in: 600,
  interval: 0,
  startedAt: Date.now(),
  ...over,
});

/** Runs a poller over scripted answers and records when each poll was made. */
function run(answers: Array<unknown | (() => never)>, over: Partial<DeviceCode> = {}) {
  const start = Date.now();
  const times: number[] = [];
  const onSignedIn = vi.fn();
  const onFailed = vi.fn();
  const poll = vi.fn(async () => {
    times.push(Date.now() - start);
    const next = answers.shift() ?? { status: 'authorization_pending' };
    return typeof next === 'function' ? (next as () => never)() : next;
  });
  const stop = startDevicePolling({ code: code(over), poll, onSignedIn, onFailed });
  return { times, onSignedIn, onFailed, poll, stop };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('device polling', () => {
  it('polls at once, then every 5 s for interval 0, and 5 s slower per slow_down', async () => {
    const { times, stop } = run([
      { status: 'pending' },
      { status: 'slow_down' },
      { status: 'slow_down' },
      { status: 'pending' },
    ]);
    await vi.advanceTimersByTimeAsync(5000 + 10000 + 15000 + 15000);
    stop();
    expect(times).toEqual([0, 5000, 15000, 30000, 45000]);
  });

  it.each([
    [{ stored: true }, null],
    [{ status: 'expired' }, 'expired'],
    [{ status: 'denied' }, 'denied'],
  ])('ends on %j', async (answer, kind) => {
    const { onSignedIn, onFailed, poll } = run([answer]);
    await vi.advanceTimersByTimeAsync(20000);
    expect(poll).toHaveBeenCalledTimes(1);
    if (kind === null) expect(onSignedIn).toHaveBeenCalledOnce();
    else expect(onFailed).toHaveBeenCalledWith(expect.objectContaining({ kind }));
  });

  it('keeps polling through unreachable, stops on another code with title and hint', async () => {
    const unreachable = () => {
      throw new ApiError('auth.hv_unreachable');
    };
    const invalid = () => {
      throw new ApiError('auth.token_invalid');
    };
    const { onFailed, poll } = run([unreachable, unreachable, invalid], { interval: 2 });
    await vi.advanceTimersByTimeAsync(20000);
    expect(poll).toHaveBeenCalledTimes(3);
    expect(onFailed).toHaveBeenCalledOnce();
    const failure = onFailed.mock.calls[0][0];
    expect(failure.kind).toBe('error');
    expect(failure.message).toContain(' — ');
  });

  it('reports expiry on the poll after the deadline without asking again', async () => {
    const { onFailed, poll } = run([], { expires_in: 12, interval: 5 });
    await vi.advanceTimersByTimeAsync(16000);
    expect(poll).toHaveBeenCalledTimes(3); // at 0, 5 and 10 s; the one at 15 s is past the deadline
    expect(onFailed).toHaveBeenCalledWith(expect.objectContaining({ kind: 'expired' }));
  });

  it('ignores an answer that arrives after stopping', async () => {
    let release!: (value: unknown) => void;
    const onSignedIn = vi.fn();
    const stop = startDevicePolling({
      code: code(),
      poll: () => new Promise((resolve) => (release = resolve)),
      onSignedIn,
      onFailed: vi.fn(),
    });
    stop();
    release({ stored: true });
    await vi.advanceTimersByTimeAsync(0);
    expect(onSignedIn).not.toHaveBeenCalled();
  });
});

describe('deviceCountdown', () => {
  it.each([
    [600, 0, '10:00'],
    [600, 59_500, '9:00'],
    [65, 1000, '1:04'],
    [5, 9000, '0:00'],
  ])('%i s after %i ms reads %s', (expires, elapsed, text) => {
    expect(deviceCountdown({ expires_in: expires, startedAt: 1000 }, 1000 + elapsed)).toBe(text);
  });
});
