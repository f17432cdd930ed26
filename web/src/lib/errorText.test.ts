import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/errors';
import { errorText } from './errorText';

const UNREACHABLE =
  "Can't reach the gRPC server — No gRPC server answered at 127.0.0.1:9 within 3 s. Check the address and port and that the server is running. Turn TLS on or off to match the server.";

describe('errorText', () => {
  it.each([
    [
      'a code with a reason',
      new ApiError('grpc.unreachable', null, 'no gRPC server answered at 127.0.0.1:9 within 3 s'),
      UNREACHABLE,
    ],
    [
      'a plain error carrying the JSON of a coded failure',
      new Error(
        '{"code":"grpc.unreachable","reason":"no gRPC server answered at 127.0.0.1:9 within 3 s"}',
      ),
      UNREACHABLE,
    ],
    [
      'a bare code as text',
      'preview.bundle_not_found',
      'Bundle not found — No generated bundle matches this preview. Generate the API again, then start the preview.',
    ],
    [
      'a reason that is only a code',
      new ApiError('auth.token_revoked', null, 'auth.token_revoked'),
      'Session was revoked — Sign in again.',
    ],
    [
      'a code the catalogue lacks keeps its reason',
      new ApiError('sidecar.exited', null, 'the background service exited'),
      'Something went wrong — The background service exited. An unexpected error occurred. If it persists, contact support.',
    ],
    ['a plain error is its message', new Error('JSON parse error: x'), 'JSON parse error: x'],
  ])('%s', (_, error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
