import { describe, expect, it } from 'vitest';
import { ApiError } from '../api';
import { forceReasonOf, preExpiryDelay, reShowReasonOf, shouldRetry } from './refreshRules';

const HOUR = 3_600_000;
const now = 1_800_000_000_000;
const expIn = (ms: number) => (now + ms) / 1000;

describe('refresh scheduling', () => {
  it.each([
    [0.5 * HOUR, null],
    [3 * HOUR, 2 * HOUR],
    [6.5 * HOUR, 5.5 * HOUR],
    [7 * HOUR, null],
    [8 * HOUR, null],
  ])('expiry %i ms ahead → pre-expiry delay %s', (ahead, delay) => {
    expect(preExpiryDelay(expIn(ahead), now)).toBe(delay);
  });

  it.each([
    [null, false],
    [expIn(2 * HOUR), true],
    [expIn(-HOUR), false],
    [expIn(8 * HOUR), false],
  ])('retry with expiry %s → %s', (exp, retry) => {
    expect(shouldRetry(exp, now)).toBe(retry);
  });
});

describe('force reasons', () => {
  it.each([
    ['auth.token_revoked', 'token-revoked', 'revoked'],
    ['auth.token_orphaned', 'orphaned', 'tampered'],
    ['auth.token_invalid', 'orphaned', 'tampered'],
    ['auth.session_expired', 'expired', 'expired'],
    ['auth.token_expired', 'expired', 'expired'],
  ])('%s forces %s, shown as %s', (code, reason, shown) => {
    const forced = forceReasonOf(new ApiError(code));
    expect(forced).toBe(reason);
    expect(reShowReasonOf(forced!)).toBe(shown);
  });

  it.each([new ApiError('auth.hv_unreachable'), new Error('auth.token_revoked'), 'x'])(
    '%s is transient',
    (error) => expect(forceReasonOf(error)).toBeNull(),
  );

  it.each([
    ['sub-mismatch', 'sub-mismatch'],
    ['something-new', 'tampered'],
  ])('re-show reason of %s is %s', (reason, shown) => {
    expect(reShowReasonOf(reason)).toBe(shown);
  });
});
