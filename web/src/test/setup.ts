import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => cleanup());

// How long findBy and waitFor wait: a guard against hangs on a busy machine, not a speed check.
configure({ asyncUtilTimeout: 5000 });

// jsdom has no layout; the popup primitives call these while positioning.
if (typeof Element !== 'undefined') {
  Element.prototype.scrollIntoView ??= function () {};
  Element.prototype.hasPointerCapture ??= () => false;
  Element.prototype.releasePointerCapture ??= function () {};
}
