import { useCallback, useEffect, useRef, useState, type SetStateAction } from 'react';
import { CommandClient } from '../../api';

export interface AuthState {
  sessionState: string;
  reShowReason: string | null;
  email: string | null;
}

export const SIGNED_OUT: AuthState = {
  sessionState: 'not_signed_in',
  reShowReason: null,
  email: null,
};

const SNAPSHOT_MS = 15000;
export const AUTH_UPDATED_EVENT = 'velquor:auth-updated';

const member = (value: unknown, key: string): unknown =>
  typeof value === 'object' && value !== null ? (value as Record<string, unknown>)[key] : undefined;

export function authFromSnapshot(snapshot: unknown): AuthState {
  const auth = member(snapshot, 'auth');
  const session = member(auth, 'session_state');
  const email = member(auth, 'email');
  const sessionState = typeof session === 'string' ? session : 'not_signed_in';
  return {
    sessionState,
    reShowReason: sessionState === 'expired' || sessionState === 'revoked' ? sessionState : null,
    email: typeof email === 'string' ? email : null,
  };
}

/**
 * The layout's record of the cloud session: read from the status snapshot at mount, every
 * 15 seconds and on each auth-updated event. Answers are numbered: one that arrives after a
 * newer answer, or after a local change such as sign-out, is dropped.
 */
export type SetAuthState = (next: SetStateAction<AuthState>) => void;

export function useAuthState(): [AuthState, SetAuthState] {
  const [auth, setAuth] = useState<AuthState>({
    sessionState: 'loading',
    reShowReason: null,
    email: null,
  });
  const started = useRef(0);
  const applied = useRef(0);

  const setAuthState = useCallback<SetAuthState>((next) => {
    applied.current = ++started.current;
    setAuth(next);
  }, []);

  useEffect(() => {
    let mounted = true;
    const read = async () => {
      const ticket = ++started.current;
      let snapshot: unknown;
      try {
        snapshot = await CommandClient.status.snapshot();
      } catch {
        return; // a failed read changes nothing and shows nothing
      }
      if (!mounted || ticket < applied.current) return;
      applied.current = ticket;
      setAuth(authFromSnapshot(snapshot));
    };
    void read();
    const timer = setInterval(read, SNAPSHOT_MS);
    window.addEventListener(AUTH_UPDATED_EVENT, read);
    return () => {
      mounted = false;
      clearInterval(timer);
      window.removeEventListener(AUTH_UPDATED_EVENT, read);
    };
  }, []);

  return [auth, setAuthState];
}

/** Revokes and forgets the session; each failure is only logged, the local state resets anyway. */
export async function signOut(setAuthState: (next: AuthState) => void): Promise<void> {
  try {
    await CommandClient.auth.revoke();
  } catch (error) {
    console.warn('sign-out revoke failed (continuing):', error);
  }
  try {
    await CommandClient.auth.clearJwt();
  } catch (error) {
    console.warn('sign-out clearJwt failed (continuing):', error);
  }
  setAuthState(SIGNED_OUT);
}
