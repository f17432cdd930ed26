import { safeString } from '../api/errors';
import { redactDiagnostics } from './redactDiagnostics';

const LIMIT = 20;

declare global {
  interface Window {
    __velquor_recent_errors?: string[];
    __velquor_console_patched?: boolean;
  }
}

function formatArgument(arg: unknown): string {
  if (arg instanceof Error) {
    return `${arg.name}: ${arg.message}${arg.stack ? `\n${arg.stack}` : ''}`;
  }
  if (typeof arg === 'string') return arg;
  try {
    return JSON.stringify(arg) ?? '';
  } catch {
    return safeString(arg);
  }
}

function record(level: 'error' | 'warn', args: unknown[]): void {
  try {
    const message = redactDiagnostics(args.map(formatArgument).join(' '));
    const list = window.__velquor_recent_errors ?? (window.__velquor_recent_errors = []);
    list.push(`[${new Date().toISOString()}] ${level.toUpperCase()} ${message}`);
    if (list.length > LIMIT) list.splice(0, list.length - LIMIT);
  } catch {
    // diagnostics must never break the code that logs
  }
}

function install(): void {
  if (typeof window === 'undefined' || window.__velquor_console_patched) return;
  window.__velquor_console_patched = true;
  window.__velquor_recent_errors ??= [];

  for (const level of ['error', 'warn'] as const) {
    const previous = console[level];
    console[level] = (...args: unknown[]) => {
      record(level, args);
      previous.apply(console, args);
    };
  }
  window.addEventListener('error', (event: ErrorEvent) => {
    const where = event.filename ? `(${event.filename}:${event.lineno}:${event.colno})` : '';
    record('error', [event.message, where]);
  });
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    record('error', ['UnhandledRejection:', event.reason]);
  });
}

/** Keeps the last console errors and warnings, redacted, on the page's global object. */
export const RecentErrorsCapture = { install };
