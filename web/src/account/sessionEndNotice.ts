// The sign-in view that says why a session ended is shown once: closing it is remembered until
// the next sign-in, so neither a reload nor a restart that finds the same ended session brings
// it back.
const KEY = 'velquor_session_end_dismissed';

function read(): string | null {
  try {
    return localStorage.getItem(KEY);
  } catch {
    return null;
  }
}

function write(value: string | null): void {
  try {
    if (value === null) localStorage.removeItem(KEY);
    else localStorage.setItem(KEY, value);
  } catch {
    // without storage the notice comes back at the next start; nothing else depends on it
  }
}

export const endNoticeDismissed = (reason: string): boolean => read() === reason;
export const dismissEndNotice = (reason: string): void => write(reason);
export const forgetEndNotice = (): void => write(null);
