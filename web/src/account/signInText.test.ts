import { describe, expect, it } from 'vitest';
import { ApiError } from '../api';
import { displayOf, tokenPageUrlOf } from './consoleUrl';
import { looksLikeJwt, sessionEndedText, signInErrorText } from './signInText';

describe('looksLikeJwt', () => {
  it.each([
    ['eyJhbGciOi.eyJzdWIiOi.c2ln', true],
    ['  eyJhbGciOi.eyJzdWIiOi.c2ln \n', true],
    ['a_b-c.d_e-f.', true], // the third part is not checked
    ['abc.def', false],
    ['a+b.def.ghi', false],
    ['.def.ghi', false],
    ['abc..ghi', false],
    ['a.b.c.d', false],
    ['   ', false],
  ])('%j → %s', (text, expected) => {
    expect(looksLikeJwt(text)).toBe(expected);
  });
});

describe('signInErrorText', () => {
  const at = displayOf(tokenPageUrlOf('http://127.0.0.1:8787'));
  it('names the token page without its scheme', () => {
    expect(at).toBe('127.0.0.1:8787/settings/api-dravin/tokens');
  });

  it.each([
    [
      new ApiError('auth.token_invalid'),
      `This token isn't valid for Velquor. Make sure you copied the whole string from ${at}.`,
    ],
    [new ApiError('auth.token_expired'), `This token expired. Generate a new one at ${at}.`],
    [
      new ApiError('auth.token_expired', { context: { expired_at: 'soon' } }),
      `This token expired. Generate a new one at ${at}.`,
    ],
    [new ApiError('auth.token_revoked'), `This token was revoked. Generate a new one at ${at}.`],
    [
      new ApiError('auth.session_expired'),
      `This token's session has ended. Generate a new one at ${at}.`,
    ],
    [
      new ApiError('auth.token_orphaned'),
      `This token's session has ended. Generate a new one at ${at}.`,
    ],
    [
      new ApiError('auth.hv_unreachable'),
      "Can't reach Velquor servers. Check your internet connection and try again.",
    ],
    [
      new ApiError('auth.hv_error'),
      'Velquor servers returned an unexpected error. Try again in a moment.',
    ],
    [
      new ApiError('auth.forbidden', null, 'the account is suspended'),
      "Not allowed — The account is suspended. This account doesn't have access to that resource.",
    ],
    [new Error('boom'), 'boom'],
    ['plain', 'plain'],
  ])('%s', (error, text) => {
    expect(signInErrorText(error, at)).toBe(text);
  });

  it('dates an expiry given in the error context', () => {
    const error = new ApiError('auth.token_expired', { context: { expired_at: 1_700_000_000 } });
    const date = new Date(1_700_000_000_000).toLocaleDateString();
    expect(signInErrorText(error, at)).toBe(
      `This token expired on ${date}. Generate a new one at ${at}.`,
    );
  });
});

describe('sessionEndedText', () => {
  it.each([
    ['revoked', 'Session was revoked — Sign in again.'],
    ['expired', 'Session expired — Sign in again to continue.'],
    ['tampered', 'Invalid credentials — Sign in again.'],
    ['sub-mismatch', 'Invalid credentials — Sign in again.'],
  ])('%s', (reason, text) => {
    expect(sessionEndedText(reason)).toBe(text);
  });
});
