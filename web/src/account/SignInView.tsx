import { ExternalLink, Loader2 } from 'lucide-react';
import { useEffect, useState } from 'react';
import { CommandClient } from '../api';
import { TermsLink } from '../app/layout/TermsLink';
import { Button } from '../ui/button';
import { DeviceCodePanel } from './DeviceCodePanel';
import { FullWindowScreen } from './FullWindowScreen';
import { startDevicePolling, type DeviceFailure } from './devicePoller';
import { quitApp } from './quitApp';
import { sessionEndedText } from './signInText';
import { notifyAuthUpdated, type SwitchConfirm } from './browserSignIn';
import { useSignIn } from './useSignIn';

export type SignInMode = 'choice' | 'browser' | 'token' | 'device';

const openInBrowser = (url: string) => () => void CommandClient.openExternalUrl(url);

function ErrorLine({ text }: { text: string | null }) {
  return text ? <p className="text-sm text-destructive">{text}</p> : null;
}

/** The question before another account replaces the signed-in one. */
function ReplaceQuestion({
  what,
  confirm: { newEmail, currentEmail },
  onCancel,
  onReplace,
}: {
  what: string;
  confirm: SwitchConfirm;
  onCancel(): void;
  onReplace(): void;
}) {
  return (
    <div className="flex flex-col gap-3">
      <p className="text-sm">
        {what} belongs to a different account{newEmail ? ` (${newEmail})` : ''}. Replace the session
        currently signed in{currentEmail ? ` as ${currentEmail}` : ''}?
      </p>
      <div className="flex justify-end gap-2">
        <Button variant="ghost" onClick={onCancel}>
          Cancel
        </Button>
        <Button onClick={onReplace}>Replace session</Button>
      </div>
    </div>
  );
}

/**
 * The full-window choice of the three ways to sign in to the cloud. Shown again after a
 * session ended, it says why (`reShowReason` of the layout's account state); opened for a
 * browser sign-in that came back, it starts in browser mode.
 */
export function SignInView({
  reShowReason = null,
  initialMode = 'choice',
}: {
  reShowReason?: string | null;
  initialMode?: SignInMode;
}) {
  const signIn = useSignIn();
  const [mode, setMode] = useState<SignInMode>(initialMode);
  const [failure, setFailure] = useState<DeviceFailure | null>(null);
  const [token, setToken] = useState('');
  const { deviceCode, cancelDeviceCode } = signIn;
  const error = signIn.state === 'error' ? signIn.errorMessage : null;
  const pasting = signIn.state === 'token-pasting';
  // A browser callback that needs the user brings the view to the browser sign-in.
  const [seenAttention, setSeenAttention] = useState(signIn.attention);
  if (signIn.attention !== seenAttention) {
    setSeenAttention(signIn.attention);
    setMode('browser');
  }

  useEffect(() => {
    if (mode !== 'device' || !deviceCode) return;
    return startDevicePolling({
      code: deviceCode,
      poll: (code) => CommandClient.auth.devicePoll({ deviceCode: code }),
      onSignedIn: () => {
        notifyAuthUpdated();
        cancelDeviceCode();
        setMode('choice');
      },
      onFailed: (next) => {
        setFailure(next);
        cancelDeviceCode();
      },
    });
  }, [mode, deviceCode, cancelDeviceCode]);

  const toChoice = () => {
    setMode('choice');
    signIn.reset();
  };
  const startDevice = () => {
    setFailure(null);
    signIn.reset();
    setMode('device');
    void signIn.startDeviceCode();
  };

  // Another account's sign-in or token waits for the user's yes.
  const replace =
    mode === 'browser' && signIn.switchConfirm
      ? { what: 'This sign-in', confirm: signIn.switchConfirm, onReplace: signIn.confirmSwitch }
      : mode === 'token' && signIn.pasteConfirm
        ? {
            what: 'This token',
            confirm: signIn.pasteConfirm,
            onReplace: signIn.confirmPasteReplace,
          }
        : null;

  let body;
  if (mode === 'choice') {
    body = (
      <div className="flex flex-col gap-3">
        <Button
          size="lg"
          onClick={() => {
            signIn.reset();
            setMode('browser');
            void signIn.signInWithBrowser();
          }}
        >
          Sign in with browser
        </Button>
        <Button
          size="lg"
          variant="outline"
          onClick={() => {
            signIn.reset();
            setMode('token');
          }}
        >
          Use auth token
        </Button>
        <Button size="lg" variant="outline" onClick={startDevice}>
          Use device code
        </Button>
      </div>
    );
  } else if (replace) {
    body = (
      <ReplaceQuestion
        what={replace.what}
        confirm={replace.confirm}
        onCancel={toChoice}
        onReplace={() => void replace.onReplace()}
      />
    );
  } else if (mode === 'browser') {
    const opening = signIn.state === 'signing-in';
    body = (
      <div className="flex flex-col items-center gap-3">
        <Button size="lg" disabled={opening} onClick={() => void signIn.signInWithBrowser()}>
          {opening ? <Loader2 className="animate-spin" /> : <ExternalLink />}
          {opening ? ' Opening browser…' : ' Sign in with browser'}
        </Button>
        <p className="text-sm text-muted-foreground">
          Opens your default browser. Sign in there and return to this app.
        </p>
        <ErrorLine text={error} />
        <Button variant="ghost" size="sm" onClick={toChoice}>
          Back
        </Button>
      </div>
    );
  } else if (mode === 'token') {
    body = (
      <form
        className="flex flex-col gap-3"
        onSubmit={(event) => {
          event.preventDefault();
          void signIn.pasteToken(token.trim());
        }}
      >
        <textarea
          rows={4}
          aria-label="Auth token"
          placeholder="Paste your token here…"
          className="rounded-md border bg-background p-2 font-mono text-xs"
          disabled={pasting}
          value={token}
          onChange={(event) => setToken(event.target.value)}
          data-support-redact
        />
        <ErrorLine text={error} />
        <p className="text-xs text-muted-foreground">
          Get a token at{' '}
          <a
            href={signIn.tokenPageUrl}
            className="text-primary hover:underline"
            onClick={(event) => {
              event.preventDefault();
              openInBrowser(signIn.tokenPageUrl)();
            }}
          >
            {signIn.tokenPageShown}
          </a>
        </p>
        <div className="flex justify-end gap-2">
          <Button type="button" variant="ghost" disabled={pasting} onClick={toChoice}>
            Cancel
          </Button>
          <Button type="submit" disabled={pasting || token.trim() === ''}>
            {pasting && <Loader2 className="animate-spin" />}
            Sign in
          </Button>
        </div>
      </form>
    );
  } else if (deviceCode) {
    body = (
      <DeviceCodePanel
        code={deviceCode}
        onCancel={() => {
          setMode('choice');
          setFailure(null);
          cancelDeviceCode();
        }}
      />
    );
  } else if (failure || error) {
    body = (
      <div className="flex flex-col items-center gap-3">
        <ErrorLine text={failure?.message ?? error} />
        <div className="flex gap-2">
          <Button
            variant="ghost"
            onClick={() => {
              setFailure(null);
              toChoice();
            }}
          >
            Back
          </Button>
          <Button onClick={startDevice}>Try again</Button>
        </div>
      </div>
    );
  } else {
    body = <p className="text-center text-sm text-muted-foreground">Loading device code…</p>;
  }

  return (
    <FullWindowScreen label="Sign in" className="flex max-w-sm flex-col gap-6">
      <div className="text-center">
        <h1 className="text-2xl font-semibold">Velquor API Dravin</h1>
        <p className="text-sm text-muted-foreground">
          {reShowReason ? sessionEndedText(reShowReason) : 'Sign in to Velquor Cloud to continue.'}
        </p>
      </div>
      {body}
      <div className="flex items-center justify-center gap-1.5 text-xs text-muted-foreground">
        <TermsLink className="hover:underline" />
        <span>·</span>
        <button type="button" className="hover:underline" onClick={() => void quitApp()}>
          Quit
        </button>
      </div>
    </FullWindowScreen>
  );
}
