import { useCallback, useRef, useState } from 'react';
import { CommandClient } from '../api';
import { messageOf } from '../lib/errorText';
import {
  browserSignIn,
  notifyAuthUpdated,
  switchConfirmOf,
  useBrowserSignIn,
  type SwitchConfirm,
} from './browserSignIn';
import { consoleUrl, displayOf, signInPageUrl, tokenPageUrlOf, useConsoleUrl } from './consoleUrl';
import type { DeviceCode } from './devicePoller';
import { deviceFingerprint } from './deviceFingerprint';
import { createPkceVerifier, pkceChallenge } from './pkce';
import { looksLikeJwt, signInErrorText } from './signInText';

export type SignInState = 'idle' | 'signing-in' | 'token-pasting' | 'device-polling' | 'error';

const BAD_SHAPE_TEXT = "Doesn't look like a valid token. Make sure you copied the whole string.";

export function useSignIn() {
  const [state, setState] = useState<SignInState>('idle');
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const [deviceCode, setDeviceCode] = useState<DeviceCode | null>(null);
  const [pasteConfirm, setPasteConfirm] = useState<SwitchConfirm | null>(null);
  const busy = useRef(false);
  const pendingToken = useRef<string | null>(null);
  const tokenPage = tokenPageUrlOf(useConsoleUrl());
  const tokenPageShown = displayOf(tokenPage);
  // The browser sign-in lives with the layout: its state shows while it has one.
  const browser = useBrowserSignIn();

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
        setState('idle');
        setErrorMessage(null);
        try {
          const verifier = createPkceVerifier();
          browserSignIn.begin(verifier);
          const challenge = await pkceChallenge(verifier);
          await CommandClient.auth.openSignInUrl(signInPageUrl(await consoleUrl(), challenge));
        } catch (error) {
          browserSignIn.fail(messageOf(error));
        }
      }),
    [single],
  );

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
          setPasteConfirm(switchConfirmOf(result, 'pasted_email'));
          setState('idle');
          return;
        }
        pendingToken.current = null;
        setPasteConfirm(null);
        setState('idle');
        notifyAuthUpdated();
      } catch (error) {
        fail(signInErrorText(error, tokenPageShown));
      }
    },
    [fail, tokenPageShown],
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
          fail(signInErrorText(error, tokenPageShown));
        }
      }),
    [single, fail, tokenPageShown],
  );

  const cancelDeviceCode = useCallback(() => {
    setDeviceCode(null);
    setState('idle');
  }, []);

  const reset = useCallback(() => {
    browserSignIn.reset();
    pendingToken.current = null;
    setState('idle');
    setErrorMessage(null);
    setDeviceCode(null);
    setPasteConfirm(null);
  }, []);

  const browserShown = browser.state !== 'idle';
  return {
    state: browserShown ? browser.state : state,
    errorMessage: browserShown ? browser.errorMessage : errorMessage,
    deviceCode,
    pasteConfirm,
    switchConfirm: browser.confirm,
    attention: browser.attention,
    tokenPageUrl: tokenPage,
    tokenPageShown,
    signInWithBrowser,
    confirmSwitch: browserSignIn.confirmSwitch,
    pasteToken,
    confirmPasteReplace,
    startDeviceCode,
    cancelDeviceCode,
    reset,
  };
}
