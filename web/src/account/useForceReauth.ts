import { useCallback } from 'react';
import { toast } from '../ui/toast';
import { CommandClient } from '../api';
import type { SetAuthState } from '../app/layout/authState';
import { reShowReasonOf } from './refreshRules';

export const FORCE_REAUTH_EVENT = 'velquor:auth-force-reauth';

/** Lets any screen that meets a session-ending error end the session. */
export function requestForceReauth(reason: string): void {
  window.dispatchEvent(new CustomEvent(FORCE_REAUTH_EVENT, { detail: { reason } }));
}

export function useForceReauth({ setAuthState }: { setAuthState: SetAuthState }) {
  const onForceReauth = useCallback(
    async (reason: string) => {
      try {
        await CommandClient.auth.clearJwt();
      } catch {
        // The session ends here either way.
      }
      setAuthState((current) => ({
        ...current,
        sessionState: 'not_signed_in',
        reShowReason: reShowReasonOf(reason),
      }));
    },
    [setAuthState],
  );
  const onRefreshFailure = useCallback(() => {
    toast.warning('Connection issue — session will retry automatically.');
  }, []);
  return { onForceReauth, onRefreshFailure };
}
