import { useEffect, useSyncExternalStore } from 'react';
import { CommandClient, listen } from '../api';
import { AUTH_UPDATED_EVENT } from '../app/layout/authState';
import { messageOf } from '../lib/errorText';

/**
 * The browser sign-in of this window: started by the sign-in view, finished by the
 * "auth-callback" deep link, which the layout listens for as long as the page lives, so a
 * callback that comes back after the view was closed still signs in.
 */
export type BrowserSignInState = 'idle' | 'signing-in' | 'error';

export interface SwitchConfirm {
  currentEmail: string | null;
  newEmail: string | null;
}

export interface BrowserSignIn {
  state: BrowserSignInState;
  errorMessage: string | null;
  /** A callback of another account than the signed-in one, waiting for the user's yes. */
  confirm: SwitchConfirm | null;
  /** Counts the callbacks that ended in something to show: the layout opens the view then. */
  attention: number;
}

export const SAME_SESSION_TEXT =
  'Sign-in must finish from the same app session it started in. Click Sign in again.';

const IDLE: BrowserSignIn = { state: 'idle', errorMessage: null, confirm: null, attention: 0 };

let current: BrowserSignIn = IDLE;
const listeners = new Set<() => void>();
// One browser sign-in is pending per window: the last one started wins. Memory only.
let verifierSlot: string | null = null;
// The code and verifier of a callback waiting for the user's yes.
let pendingSwitch: { code: string; verifier: string } | null = null;

function set(next: Partial<BrowserSignIn>) {
  current = { ...current, ...next };
  for (const listener of [...listeners]) listener();
}

const needsAttention = (next: Partial<BrowserSignIn>) =>
  set({ ...next, attention: current.attention + 1 });

export const notifyAuthUpdated = (): void => {
  window.dispatchEvent(new Event(AUTH_UPDATED_EVENT));
};

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

/** The accounts of an answer that asks first: the signed-in one and the one under `newKey`. */
export const switchConfirmOf = (
  result: Record<string, unknown>,
  newKey: string,
): SwitchConfirm => ({
  currentEmail: textOrNull(result.current_email),
  newEmail: textOrNull(result[newKey]),
});

export const browserSignIn = {
  get: () => current,
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => void listeners.delete(listener);
  },
  /** A browser sign-in was started with this verifier. */
  begin(verifier: string) {
    verifierSlot = verifier;
    pendingSwitch = null;
    set({ state: 'signing-in', errorMessage: null, confirm: null });
  },
  /** Opening the browser failed: nothing is pending any more. */
  fail(message: string) {
    verifierSlot = null;
    set({ state: 'error', errorMessage: message });
  },
  reset() {
    verifierSlot = null;
    pendingSwitch = null;
    set({ state: 'idle', errorMessage: null, confirm: null });
  },
  /** The user said yes to replacing the signed-in account. */
  async confirmSwitch() {
    const pending = pendingSwitch;
    if (!pending) return;
    pendingSwitch = null;
    await exchange(pending.code, pending.verifier, true);
  },
};

async function exchange(code: string, verifier: string, replace: boolean) {
  set({ state: 'signing-in', errorMessage: null, confirm: null });
  try {
    const result = (await CommandClient.auth.desktopExchange({
      code,
      verifier,
      replace,
    })) as Record<string, unknown> | null;
    if (result && Object.hasOwn(result, 'confirm')) {
      pendingSwitch = { code, verifier };
      needsAttention({
        state: 'idle',
        confirm: switchConfirmOf(result, 'new_email'),
      });
      return;
    }
    set({ state: 'idle' });
    notifyAuthUpdated();
  } catch (error) {
    needsAttention({ state: 'error', errorMessage: messageOf(error) });
  }
}

/** One callback of the browser: exchanged with the verifier in memory, at most once. */
export function takeCallback(payload: unknown): void {
  const code = textOrNull((payload as { code?: unknown } | null)?.code);
  if (!code) return;
  const verifier = verifierSlot;
  verifierSlot = null;
  if (!verifier) {
    needsAttention({ state: 'error', errorMessage: SAME_SESSION_TEXT, confirm: null });
    return;
  }
  void exchange(code, verifier, false);
}

/** Listens for the browser's callbacks while the calling component (the layout) is mounted. */
export function useSignInCallbacks(): void {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let live = true;
    listen('deep-link-auth-callback', takeCallback).then(
      (stop) => (live ? (unlisten = stop) : stop()),
      () => undefined, // without the bridge there is no callback to wait for
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);
}

export const useBrowserSignIn = (): BrowserSignIn =>
  useSyncExternalStore(browserSignIn.subscribe, browserSignIn.get);
