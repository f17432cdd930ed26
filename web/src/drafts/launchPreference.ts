import { useCallback, useSyncExternalStore } from 'react';

/** "ide" opens the last draft at launch; "dashboard" shows the drafts list. */
export type LaunchMode = 'ide' | 'dashboard';

export const LAUNCH_PREFERENCE_KEY = 'velquor_dravin_resume_mode';
export const LAUNCH_PREFERENCE_EVENT = 'launchpref:change';

// The choice made while the storage refused to keep it: it holds for this page's life.
let unsaved: LaunchMode | null = null;

export function readLaunchPreference(): LaunchMode {
  if (unsaved !== null) return unsaved;
  try {
    return localStorage.getItem(LAUNCH_PREFERENCE_KEY) === 'ide' ? 'ide' : 'dashboard';
  } catch {
    return 'dashboard';
  }
}

export function writeLaunchPreference(mode: LaunchMode): void {
  try {
    localStorage.setItem(LAUNCH_PREFERENCE_KEY, mode);
    unsaved = null;
  } catch {
    unsaved = mode;
  }
  window.dispatchEvent(new CustomEvent(LAUNCH_PREFERENCE_EVENT, { detail: mode }));
}

// Another window's change arrives as "storage", this window's own as the custom event.
function subscribe(onChange: () => void) {
  window.addEventListener('storage', onChange);
  window.addEventListener(LAUNCH_PREFERENCE_EVENT, onChange);
  return () => {
    window.removeEventListener('storage', onChange);
    window.removeEventListener(LAUNCH_PREFERENCE_EVENT, onChange);
  };
}

export function useLaunchPreference(): [LaunchMode, (mode: LaunchMode) => void] {
  const mode = useSyncExternalStore(subscribe, readLaunchPreference);
  const setMode = useCallback((next: LaunchMode) => writeLaunchPreference(next), []);
  return [mode, setMode];
}
