import { describe, expect, it } from 'vitest';
import { createPkceVerifier, pkceChallenge } from './pkce';

describe('PKCE', () => {
  it('derives the RFC 7636 appendix B challenge', async () => {
    await expect(pkceChallenge('dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk')).resolves.toBe(
      'E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM',
    );
  });

  it('makes fresh 43-character url-safe verifiers', () => {
    const a = createPkceVerifier();
    const b = createPkceVerifier();
    expect(a).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(a).not.toBe(b);
  });
});
