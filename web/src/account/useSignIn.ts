import { useCallback, useEffect, useRef, useState } from 'react';
import { CommandClient, listen } from '../api';
import { AUTH_UPDATED_EVENT } from '../app/layout/authState';
import { RuntimeConfig } from '../app/runtimeConfig';
import { messageOf } from '../lib/errorText';
import type { DeviceCode } from './devicePoller';
import { deviceFingerprint } from './deviceFingerprint';
import { createPkceVerifier, pkceChallenge } from './pkce';
import { looksLikeJwt, signInErrorText } from './signInText';

export type SignInState = 'idle' | 'signing-in' | 'token-pasting' | 'device-polling' | 'error';

export interface PasteConfirm {
  currentEmail: string | null;
  pastedEmail: string | null;
}

const SAME_SESSION_TEXT =
  'Sign-in must finish from the same app session it started in. Click Sign in again.';
const BAD_SHAPE_TEXT = "Doesn't look like a valid token. Make sure you copied the whole string.";

// One browser sign-in is pending per window: the last one started wins. Memory only.
let verifierSlot: string | null = null;

/** Takes the verifier out, so one callback code is exchanged at most once. */
function takeVerifier(): string | null {
  const verifier = verifierSlot;
  verifierSlot = null;
  return verifier;
}

export const notifyAuthUpdated = (): void => {
  window.dispatchEvent(new Event(AUTH_UPDATED_EVENT));
};

export function signInPageUrl(challenge: string): string {
  const query = new URLSearchParams({ from: 'desktop', challenge, app: 'api-dravin' });
  return `${RuntimeConfig.halvornUrl.replace(/\/$/, '')}/login?${query}`;
}

const textOrNull = (value: unknown) => (typeof value === 'string' ? value : null);

export function useSignIn() {
  const [state, setState] = useState<SignInState>('idle');
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [deviceCode, setDeviceCode] = useState<DeviceCode | null>(null);
  const [pasteConfirm, setPasteConfirm] = useState<PasteConfirm | null>(null);
  const busy = useRef(false);
  const pendingToken = useRef<string | null>(null);

  const fail = useCallback((message: string) => {
    setState('error');
    setErrorMessage(message);
  }, []);

  /** Runs `work` unless another operation of this hook is running. */
  const single = useCallback(async (work: () => Promise<void>) => {
    if (busy.current) return;
    busy.current = true;
    try {
      await work();
    } finally {
      busy.current = false;
    }
  }, []);

  const signInWithBrowser = useCallback(
    () =>
      single(async () => {
        setState('signing-in');
        setErrorMessage(null);
        try {
          const verifier = createPkceVerifier();
          const challenge = await pkceChallenge(verifier);
          verifierSlot = verifier;
          await CommandClient.auth.openSignInUrl(signInPageUrl(challenge));
        } catch (error) {
          verifierSlot = null;
          fail(messageOf(error));
        }
      }),
    [single, fail],
  );

  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let live = true;
    listen('deep-link-auth-callback', (payload) => {
      const code = textOrNull((payload as { code?: unknown } | null)?.code);
      if (!code) return;
      const verifier = takeVerifier();
      if (!verifier) return fail(SAME_SESSION_TEXT);
      setState('signing-in');
      setErrorMessage(null);
      CommandClient.auth.desktopExchange({ code, verifier }).then(
        () => {
          setState('idle');
          notifyAuthUpdated();
        },
        (error: unknown) => fail(messageOf(error)),
      );
    }).then(
      (stop) => (live ? (unlisten = stop) : stop()),
      () => undefined, // without the bridge there is no callback to wait for
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, [fail]);

  const submitToken = useCallback(
    async (jwt: string, replace: boolean) => {
      setState('token-pasting');
      setErrorMessage(null);
      try {
        const result = (await CommandClient.auth.pasteToken({ jwt, replace })) as Record<
          string,
          unknown
        > | null;
        if (result && Object.hasOwn(result, 'confirm')) {
          pendingToken.current = jwt;
          setPasteConfirm({
            currentEmail: textOrNull(result.current_email),
            pastedEmail: textOrNull(result.pasted_email),
          });
          setState('idle');
          return;
        }
        pendingToken.current = null;
        setPasteConfirm(null);
        setState('idle');
        notifyAuthUpdated();
      } catch (error) {
        fail(signInErrorText(error));
      }
    },
    [fail],
  );

  const pasteToken = useCallback(
    (text: string) =>
      single(async () => {
        const jwt = text.trim();
        if (!looksLikeJwt(jwt)) return fail(BAD_SHAPE_TEXT);
        await submitToken(jwt, false);
      }),
    [single, fail, submitToken],
  );

  const confirmPasteReplace = useCallback(async () => {
    const jwt = pendingToken.current;
    if (jwt === null) return;
    await single(async () => {
      setPasteConfirm(null);
      await submitToken(jwt, true);
    });
  }, [single, submitToken]);

  const startDeviceCode = useCallback(
    () =>
      single(async () => {
        setState('device-polling');
        setErrorMessage(null);
        setDeviceCode(null);
        try {
          const result = (await CommandClient.auth.deviceStart({
            deviceFingerprint: deviceFingerprint(),
          })) as Omit<DeviceCode, 'startedAt'>;
          setDeviceCode({ ...result, startedAt: Date.now() });
        } catch (error) {
          fail(signInErrorText(error));
        }
      }),
    [single, fail],
  );

  const cancelDeviceCode = useCallback(() => {
    setDeviceCode(null);
    setState('idle');
  }, []);

  const reset = useCallback(() => {
    verifierSlot = null;
    pendingToken.current = null;
    setState('idle');
    setErrorMessage(null);
    setDeviceCode(null);
    setPasteConfirm(null);
  }, []);

  return {
    state,
    errorMessage,
    deviceCode,
    pasteConfirm,
    signInWithBrowser,
    pasteToken,
    confirmPasteReplace,
    startDeviceCode,
    cancelDeviceCode,
    reset,
  };
}
