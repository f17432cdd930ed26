import { vi } from 'vitest';

// Stands in for the toast module: every kind of toast is a recorded call.
export const toast = Object.assign(vi.fn(), {
  error: vi.fn(),
  success: vi.fn(),
  warning: vi.fn(),
  info: vi.fn(),
  loading: vi.fn(),
  dismiss: vi.fn(),
});
export const Toaster = () => null;
