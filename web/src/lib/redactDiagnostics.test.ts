import { describe, expect, it } from 'vitest';
import { redactDetails, redactDiagnostics } from './redactDiagnostics';

const R = '[REDACTED]';
const hex32 = '0123456789abcdef'.repeat(2);

describe('redactDiagnostics rules', () => {
  it.each([
    [
      'a PEM private key block, shortest stretch',
      `k -----BEGIN RSA PRIVATE KEY-----\nMIIEow\n-----END RSA PRIVATE KEY----- mid -----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY-----`,
      `k ${R} mid ${R}`,
    ],
    ['a public key block stays', '-----BEGIN PUBLIC KEY-----', '-----BEGIN PUBLIC KEY-----'],
    ['a compact JWT', 'jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig_-123 end', `jwt ${R} end`],
    ['a bearer header', 'Authorization: Bearer abcdefghij0123456789', `Authorization: ${R} ${R}`],
    ['a basic scheme keeps its word', 'use BASIC dXNlcjpwYXNz now', `use BASIC ${R} now`],
    ['a short bearer value stays', 'bearer abc', 'bearer abc'],
    ['a long-term AWS key id', 'id AKIAABCDEFGHIJKLMNOP x', `id ${R} x`],
    ['a query credential', 'password=hunter2&user=bob', `password=${R}&user=bob`],
    ['a JSON credential', '{"api_key": "abc123", "n": 1}', `{"api_key": "${R}", "n": 1}`],
    ['an encoded equals sign', 'DB_PASSWORD%3dsecret;', `DB_PASSWORD%3d${R};`],
    ['a credential word inside a longer word', 'mysessionid=xyz', `mysessionid=${R}`],
    [
      'a session cookie',
      'velquor_shell_session_ab12=v1; other=2',
      `velquor_shell_session_ab12=${R}; other=2`,
    ],
    ['a token cookie', 'RefreshToken=abc.def', `RefreshToken=${R}`],
    ['a GitHub classic token', `t ghp_${'a1'.repeat(18)} x`, `t ${R} x`],
    ['a GitHub fine-grained token', `github_pat_${'A_1'.repeat(8)}`, R],
    ['a Stripe secret key', `sk_live_${'x9'.repeat(8)}`, R],
    ['a temporary AWS key id', 'ASIAABCDEFGHIJKLMNOP', R],
    [
      'a URL password',
      'postgres://admin:s3cr3t@db.local:5432/app',
      `postgres://admin:${R}@db.local:5432/app`,
    ],
    ['a URL password with an empty user', 'redis://:pw@cache/0', `redis://:${R}@cache/0`],
    ['an upper-case scheme', 'POSTGRES://a:pw@h/x', 'POSTGRES://a:pw@h/x'],
    ['an e-mail address', 'mail jane.doe+x@example.co.uk now', `mail ${R} now`],
    ['a long hexadecimal run', `sha ${hex32}`, `sha ${R}`],
    ['a 31-digit hexadecimal run stays', `sha ${hex32.slice(1)}`, `sha ${hex32.slice(1)}`],
    ['a base64 run with letters and digits', `b64 ${'Ab3+Yz9Q'.repeat(5)}==`, `b64 ${R}==`],
    [
      'a run of 40 letters stays',
      `word ${'abcdefghij'.repeat(3)}klmnopqrst`,
      `word ${'abcdefghij'.repeat(3)}klmnopqrst`,
    ],
  ])('%s', (_, input, expected) => {
    expect(redactDiagnostics(input)).toBe(expected);
  });
});

describe('redactDiagnostics limits', () => {
  it('drops a 5000-character text without white space', () => {
    expect(redactDiagnostics('x'.repeat(5000))).toBe('');
  });

  it('cuts the output to 2000 characters', () => {
    const text = 'word '.repeat(600);
    expect(text).toHaveLength(3000);
    expect(redactDiagnostics(text)).toBe(`${text.slice(0, 2000)}…[truncated]`);
  });

  it('drops the value that the input cut splits', () => {
    const text = `${hex32} `.repeat(122);
    expect(redactDiagnostics(text)).toBe(`${R} `.repeat(121));
  });

  it('leaves a 2000-character result alone', () => {
    const text = 'word '.repeat(400);
    expect(redactDiagnostics(text)).toBe(text);
  });
});

describe('redactDetails', () => {
  it('redacts every text inside the value without cutting it', () => {
    const long = `${'line '.repeat(1000)}postgres://u:pw@h/db`;
    expect(
      redactDetails({
        context: { rawError: 'token=abc', count: 3, ok: null },
        stderr_tail: ['Authorization: Bearer abcdefghijkl', long],
        password: 'hunter2',
        field: 'dbRole',
      }),
    ).toEqual({
      context: { rawError: `token=${R}`, count: 3, ok: null },
      stderr_tail: [`Authorization: ${R} ${R}`, long.replace(':pw@', `:${R}@`)],
      password: R,
      field: 'dbRole',
    });
  });
});
