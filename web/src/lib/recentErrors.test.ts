import { beforeAll, describe, expect, it, vi } from 'vitest';
import { RecentErrorsCapture } from './recentErrors';

const entries = () => window.__velquor_recent_errors!;
const previousError = vi.fn();
const previousWarn = vi.fn();

beforeAll(() => {
  console.error = previousError;
  console.warn = previousWarn;
  RecentErrorsCapture.install();
  RecentErrorsCapture.install();
});

const STAMP = String.raw`\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\]`;

describe('RecentErrorsCapture', () => {
  it('records once per call even when installed twice, then calls the previous writer', () => {
    entries().length = 0;
    const circular: Record<string, unknown> = {};
    circular.self = circular;
    console.error('Failed', { a: 1 }, undefined, circular, 'password=hunter2');
    expect(entries()).toHaveLength(1);
    expect(entries()[0]).toMatch(
      new RegExp(
        `^${STAMP} ERROR Failed \\{"a":1\\}  \\[object Object\\] password=\\[REDACTED\\]$`,
      ),
    );
    expect(previousError).toHaveBeenCalledWith(
      'Failed',
      { a: 1 },
      undefined,
      circular,
      'password=hunter2',
    );
    expect(window.__velquor_console_patched).toBe(true);
  });

  it('formats an error with its name, message and stack', () => {
    entries().length = 0;
    // A stack of our own: a real one names the checkout's path, which redaction may rewrite.
    const error = new TypeError('bad');
    error.stack = 'TypeError: bad\n    at check (/app/check.ts:4:2)';
    console.warn(error);
    expect(entries()[0]).toMatch(new RegExp(`^${STAMP} WARN TypeError: bad\\n`));
    expect(entries()[0]).toContain('at check (/app/check.ts:4:2)');
  });

  it('keeps the last 20 entries, oldest first', () => {
    entries().length = 0;
    for (let i = 1; i <= 21; i++) console.warn(`w${i}`);
    expect(entries()).toHaveLength(20);
    expect(entries()[0]).toMatch(/ WARN w2$/);
    expect(entries()[19]).toMatch(/ WARN w21$/);
  });

  it('records page errors and unhandled rejections', () => {
    entries().length = 0;
    window.dispatchEvent(
      new ErrorEvent('error', { message: 'boom', filename: 'app.js', lineno: 3, colno: 7 }),
    );
    window.dispatchEvent(new ErrorEvent('error', { message: 'no file' }));
    const rejection = Object.assign(new Event('unhandledrejection'), { reason: 'db.unreachable' });
    window.dispatchEvent(rejection);
    expect(entries().map((e) => e.replace(/^\S+ /, ''))).toEqual([
      'ERROR boom (app.js:3:7)',
      'ERROR no file ',
      'ERROR UnhandledRejection: db.unreachable',
    ]);
  });

  it('a failure while recording still reaches the previous writer', () => {
    const list = entries();
    Object.freeze(list);
    previousWarn.mockClear();
    expect(() => console.warn('still logged')).not.toThrow();
    expect(previousWarn).toHaveBeenCalledWith('still logged');
    window.__velquor_recent_errors = [];
  });
});
