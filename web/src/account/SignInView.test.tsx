import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { browserSignIn, useSignInCallbacks } from './browserSignIn';
import { pkceChallenge } from './pkce';
import { SignInView } from './SignInView';

// The layout's part: it takes the browser's callbacks for the page's whole life.
function Callbacks() {
  useSignInCallbacks();
  return null;
}

const JWT = 'eyJhbGciOi.eyJzdWIiOi.c2ln';

function renderView(replies: Parameters<typeof installFakeBridge>[0] = {}) {
  const bridge = installFakeBridge(replies);
  const updated = vi.fn();
  window.addEventListener('velquor:auth-updated', updated);
  render(
    <>
      <Callbacks />
      <SignInView />
    </>,
  );
  const of = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
  return { bridge, updated, of };
}

afterEach(() => {
  vi.useRealTimers();
  browserSignIn.reset();
});

describe('browser sign-in', () => {
  it('opens the login page with a challenge and exchanges the callback code once', async () => {
    const { bridge, updated, of } = renderView({ auth_open_signin_url: {} });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with browser' }));
    await waitFor(() => expect(of('auth_open_signin_url')).toHaveLength(1));
    const url = new URL((of('auth_open_signin_url')[0].args as { url: string }).url);
    expect(url.pathname).toBe('/login');
    expect([...url.searchParams.keys()]).toEqual(['from', 'challenge', 'app']);
    expect(url.searchParams.get('from')).toBe('desktop');
    expect(url.searchParams.get('app')).toBe('api-dravin');
    expect(await screen.findByText('Opening browser…', { exact: false })).toBeInTheDocument();

    act(() => bridge.emit('deep-link-auth-callback', {})); // no code: ignored
    act(() => bridge.emit('deep-link-auth-callback', { code: 'c-1' }));
    await waitFor(() => expect(updated).toHaveBeenCalledOnce());
    const { verifier } = of('auth_complete_desktop_exchange')[0].args as { verifier: string };
    expect(await pkceChallenge(verifier)).toBe(url.searchParams.get('challenge'));

    // The verifier was used up: a repeated callback cannot exchange again.
    act(() => bridge.emit('deep-link-auth-callback', { code: 'c-1' }));
    expect(
      await screen.findByText(
        'Sign-in must finish from the same app session it started in. Click Sign in again.',
      ),
    ).toBeInTheDocument();
    expect(of('auth_complete_desktop_exchange')).toHaveLength(1);
  });

  it('shows a refused exchange as it came', async () => {
    const { bridge } = renderView({
      auth_open_signin_url: {},
      auth_complete_desktop_exchange: { error: 'code already used' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with browser' }));
    await screen.findByText('Opening browser…', { exact: false });
    act(() => bridge.emit('deep-link-auth-callback', { code: 'c-2' }));
    expect(await screen.findByText('code already used')).toBeInTheDocument();
  });
});

describe('token paste', () => {
  const openForm = () => fireEvent.click(screen.getByRole('button', { name: 'Use auth token' }));
  const paste = (text: string) => {
    fireEvent.change(screen.getByLabelText('Auth token'), { target: { value: text } });
    fireEvent.click(screen.getByRole('button', { name: 'Sign in' }));
  };

  it('refuses a malformed token without asking the shell', async () => {
    const { of } = renderView();
    openForm();
    paste('abc.def');
    expect(
      await screen.findByText(
        "Doesn't look like a valid token. Make sure you copied the whole string.",
      ),
    ).toBeInTheDocument();
    expect(of('auth_paste_token')).toEqual([]);
  });

  it('asks before replacing another account and resends the same token', async () => {
    const { of, updated } = renderView({
      auth_paste_token: (args: { replace: boolean }) =>
        args.replace
          ? { stored: true }
          : { confirm: true, current_email: 'a@x', pasted_email: 'b@x' },
    });
    openForm();
    paste(`  ${JWT}\n`);
    expect(
      await screen.findByText(
        'This token belongs to a different account (b@x). Replace the session currently signed in as a@x?',
      ),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Replace session' }));
    await waitFor(() => expect(updated).toHaveBeenCalledOnce());
    expect(of('auth_paste_token').map((c) => c.args)).toEqual([
      { jwt: JWT, replace: false },
      { jwt: JWT, replace: true },
    ]);
  });

  it('explains a rejected token', async () => {
    renderView({ auth_paste_token: () => Promise.reject('{"code":"auth.token_revoked"}') });
    openForm();
    paste(JWT);
    expect(
      await screen.findByText(/^This token was revoked\. Generate a new one at /),
    ).toBeInTheDocument();
  });
});

describe('device code', () => {
  it('shows the code and its QR, and signs in when the poll stores the session', async () => {
    localStorage.clear();
    let polls = 0;
    const { of, updated } = renderView({
      auth_device_start: {
        device_code: 'dev-9',
        user_code: 'WXYZ-1234',
        verification_uri: 'https://cloud.test/device',
        verification_uri_complete: 'https://cloud.test/device?user_code=WXYZ-1234',
        expires_in: 600,
        interval: 1,
      },
      auth_device_poll: () =>
        ++polls < 2 ? { status: 'authorization_pending' } : { stored: true },
      qr_svg: '<svg data-testid="qr"></svg>',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Use device code' }));
    expect(await screen.findByText('WXYZ-1234')).toBeInTheDocument();
    expect(screen.getByText('cloud.test/device')).toBeInTheDocument();
    expect(await screen.findByTestId('qr')).toBeInTheDocument();
    await waitFor(() => expect(updated).toHaveBeenCalledOnce());
    const fingerprint = (of('auth_device_start')[0].args as { fingerprint: string }).fingerprint;
    expect(fingerprint).toMatch(/^desktop-[0-9a-f-]{36}$/);
    expect(localStorage.getItem('velquor_device_fp')).toBe(fingerprint);
    expect(of('auth_device_poll')[0].args).toEqual({ code: 'dev-9' });
    expect(screen.getByRole('button', { name: 'Use device code' })).toBeInTheDocument();
  });

  it('offers to try again after a start failure', async () => {
    renderView({ auth_device_start: () => Promise.reject('{"code":"auth.hv_unreachable"}') });
    fireEvent.click(screen.getByRole('button', { name: 'Use device code' }));
    expect(
      await screen.findByText(
        "Can't reach Velquor servers. Check your internet connection and try again.",
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Try again' })).toBeInTheDocument();
  });
});
