import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterAll, afterEach, vi } from 'vitest';

afterEach(() => cleanup());

// A module's page-long poll (the running servers') would outlive the file's document and fire
// into a torn-down window: a file's intervals end with it, as a page's end with the page.
const fileIntervals = new Set<ReturnType<typeof setInterval>>();
const plainSetInterval = globalThis.setInterval;
globalThis.setInterval = ((...args: Parameters<typeof setInterval>) => {
  const id = plainSetInterval(...args);
  fileIntervals.add(id);
  return id;
}) as typeof setInterval;
afterAll(() => {
  for (const id of fileIntervals) clearInterval(id);
  fileIntervals.clear();
});

// How long findBy, waitFor and vi.waitFor wait: a guard against hangs on a busy machine, not a
// speed check.
configure({ asyncUtilTimeout: 5000 });
const vitestWaitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  vitestWaitFor(
    callback,
    typeof options === 'number' ? options : { timeout: 5000, ...options },
  )) as typeof vi.waitFor;

// jsdom has no layout; the popup primitives call these while positioning.
if (typeof Element !== 'undefined') {
  Element.prototype.scrollIntoView ??= function () {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= function () {};
}
