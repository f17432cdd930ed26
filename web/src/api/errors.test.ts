import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { ApiError, isKnownErrorCode, lookupErrorCode, toApiError } from './errors';

const raw = (text: string) => ({ context: { rawError: text } });

// [input, code, details (undefined: absent), reason (undefined: absent)]
const forms: [string, unknown, string, unknown, string?][] = [
  [
    'object with text code keeps string details',
    { code: 'db.x', details: 'str', reason: 'r ' },
    'db.x',
    'str',
    'r',
  ],
  ['object with text code keeps array details', { code: 'db.x', details: [1] }, 'db.x', [1]],
  ['object with a blank reason', { code: 'db.x', reason: '   ' }, 'db.x', undefined],
  ['object with a non-text reason', { code: 'db.x', reason: 5 }, 'db.x', undefined],
  ['error whose message is a code', new Error('db.unreachable'), 'db.unreachable', undefined],
  ['error with another message', new Error('Failed to fetch'), 'internal', raw('Failed to fetch')],
  [
    'an ApiError again',
    new ApiError('auth.forbidden', { a: 1 }, 'no'),
    'auth.forbidden',
    { a: 1 },
    'no',
  ],
  [
    'compact IpcError JSON',
    '{"code":"db.auth_failed","details":{"user":"u"},"reason":" bad password "}',
    'db.auth_failed',
    { user: 'u' },
    'bad password',
  ],
  ['JSON after a prefix', 'error: {"code":"gen.template_error"}', 'gen.template_error', undefined],
  ['JSON with null details', '{"code":"x.y","details":null}', 'x.y', null],
  ['JSON followed by words', '{"code":"x.y"} and more', 'internal', raw('{"code":"x.y"} and more')],
  [
    'an unrelated brace earlier',
    'bad {thing} {"code":"x.y"}',
    'internal',
    raw('bad {thing} {"code":"x.y"}'),
  ],
  ['JSON without a text code', '{"code":5}', 'internal', raw('{"code":5}')],
  ['sidecar display text', 'sidecar returned error: sidecar.exited', 'sidecar.exited', undefined],
  [
    'sidecar display text with blanks only',
    'sidecar returned error:   ',
    'internal',
    raw('sidecar returned error:   '),
  ],
  ['channel closed', 'ipc channel closed', 'internal', raw('ipc channel closed')],
  [
    'shut down',
    'sidecar shut down before response arrived',
    'internal',
    raw('sidecar shut down before response arrived'),
  ],
  ['bare code with blanks and a line break', '  db.unreachable\n', 'db.unreachable', undefined],
  ['bare code in other letter case', 'DB.Unreachable', 'DB.Unreachable', undefined],
  ['dotted text with a hyphen', 'db.un-reachable', 'internal', raw('db.un-reachable')],
  ['internal alone', 'internal', 'internal', raw('internal')],
  [
    'a framework argument error',
    'invalid args `path` for command `fs_list_dir`',
    'internal',
    raw('invalid args `path` for command `fs_list_dir`'),
  ],
  ['null', null, 'internal', raw('null')],
  ['undefined', undefined, 'internal', raw('undefined')],
  ['a number', 42, 'internal', raw('42')],
  ['a boolean', false, 'internal', raw('false')],
  ['a plain object', { foo: 1 }, 'internal', raw('[object Object]')],
  ['an object without a prototype', Object.create(null), 'internal', raw('[object Object]')],
];

describe('toApiError', () => {
  it.each(forms)('%s', (_, input, code, details, reason) => {
    const error = toApiError(input);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toBeInstanceOf(Error);
    expect(error.name).toBe('ApiError');
    expect(error.message).toBe(code);
    expect(error.code).toBe(code);
    expect('details' in error ? error.details : undefined).toEqual(details);
    expect('details' in error).toBe(details !== undefined);
    expect(error.reason).toBe(reason);
  });

  it('survives a throwing getter', () => {
    const hostile = {
      get code(): string {
        throw new Error('nope');
      },
    };
    expect(toApiError(hostile).code).toBe('internal');
  });
});

describe('error catalogue', () => {
  it.each([
    ['db.unreachable', true, "Can't reach the database"],
    ['internal', true, 'Something went wrong'],
    ['sidecar.exited', false, 'Something went wrong'],
    ['', false, 'Something went wrong'],
    ['constructor', false, 'Something went wrong'],
    ['__proto__', false, 'Something went wrong'],
    ['toString', false, 'Something went wrong'],
    ['DB.UNREACHABLE', false, 'Something went wrong'],
    ['db.not_connected', true, 'No database connected'],
    ['fs.outside_allowed', true, 'File is outside the bundles'],
    ['fs.not_found', true, 'File not found'],
    ['fs.too_large', true, 'File is too large'],
    ['fs.not_text', true, 'Not a text file'],
    ['sidecar.invalid_params', true, 'Invalid request'],
    ['sidecar.unknown_method', true, 'Not available in this version'],
    ['sidecar.internal', true, 'Background service error'],
  ])('%j', (code, known, title) => {
    expect(isKnownErrorCode(code)).toBe(known);
    expect(lookupErrorCode(code).title).toBe(title);
  });

  // A sidecar code is a dotted string literal given as MethodError's first argument, as the
  // value of a "code" key, or anywhere on the right of `code =` / `…_code =` (assignment,
  // keyword or default); codes built at run time ("grpc." + a status) are not seen here.
  const CODE_SITE =
    /\bMethodError\(\s*(["'][^"'\n]*["'])|["']code["']\s*:\s*(["'][^"'\n]*["'])|\b(?:\w+_)?code\s*=(?!=)(.*)/g;
  const DOTTED = /["']([a-z][a-z0-9_]*(?:\.[a-z0-9_]+)+)["']/g;

  function sidecarCodes(): Map<string, string> {
    const root = join(import.meta.dirname, '../../../sidecar');
    const found = new Map<string, string>();
    for (const file of readdirSync(root, { recursive: true, encoding: 'utf8' })) {
      if (!file.endsWith('.py') || file.startsWith('tests/')) continue;
      for (const site of readFileSync(join(root, file), 'utf8').matchAll(CODE_SITE))
        for (const [, code] of (site[1] ?? site[2] ?? site[3]).matchAll(DOTTED))
          if (!found.has(code)) found.set(code, file);
    }
    return found;
  }

  it('has a row for every code the sidecar answers with', () => {
    const codes = sidecarCodes();
    // One code of each kind of site, so that a broken rule cannot pass by finding nothing.
    expect([...codes.keys()]).toEqual(
      expect.arrayContaining(['gen.destination_exists', 'ipc.frame_too_large', 'store.failed']),
    );
    const missing = [...codes].filter(([code]) => !isKnownErrorCode(code));
    expect(missing.map(([code, file]) => `${code} (sidecar/${file})`)).toEqual([]);
  });

  it('holds status and hint with each title', () => {
    expect(lookupErrorCode('db.unsupported_kind')).toEqual({
      status: 400,
      title: "This database isn't supported yet",
      hint: "API Dravin can't connect to this database type yet — support is on the roadmap. Pick a different database to continue.",
    });
    expect(lookupErrorCode('nope.nope')).toEqual({
      status: 500,
      title: 'Something went wrong',
      hint: 'An unexpected error occurred. If it persists, contact support.',
    });
  });
});
