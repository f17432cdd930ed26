import { expect } from 'vitest';
import { lookupErrorCode } from '../api/errors';

// A dotted error code as the backend sends it ("grpc.unreachable"); numbers such as
// addresses and versions do not match.
const DOTTED_CODE = /\b[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+\b/;

/** The shown text tells the failure of `code` in words (and its reason) and never the code. */
export function expectErrorInWords(text: string | null | undefined, code: string, reason?: string) {
  const { title, hint } = lookupErrorCode(code);
  expect(text).toContain(title);
  expect(text).toContain(hint);
  if (reason !== undefined) expect(text).toContain(reason);
  expect(text).not.toMatch(DOTTED_CODE);
}
