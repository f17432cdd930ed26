import { act, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AppLayout } from '../app/layout/AppLayout';
import { installFakeBridge } from '../test/fakeBridge';
import { browserSignIn, SAME_SESSION_TEXT } from './browserSignIn';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const CONSOLE = 'http://127.0.0.1:8787';
type Replies = Parameters<typeof installFakeBridge>[0];

async function renderLayout(replies: Replies = {}) {
  const bridge = installFakeBridge({
    status_snapshot: {},
    hv_get_url: CONSOLE,
    auth_open_signin_url: {},
    ...replies,
  });
  const updated = vi.fn();
  window.addEventListener('velquor:auth-updated', updated);
  const view = render(
    <MemoryRouter initialEntries={['/']} future={future}>
      <Routes>
        <Route element={<AppLayout />}>
          <Route path="*" element={<p>page</p>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => undefined);
  const of = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
  return { ...view, bridge, of, updated };
}

const signInView = () => screen.queryByRole('dialog', { name: 'Sign in' });

async function openSignIn(item = 'Sign in') {
  await userEvent.click(screen.getByRole('button', { name: 'Account menu' }));
  await userEvent.click(within(await screen.findByRole('menu')).getByText(item));
  return screen.findByRole('dialog', { name: 'Sign in' });
}

async function startBrowserSignIn(of: (cmd: string) => { args?: unknown }[]) {
  await openSignIn();
  await userEvent.click(await screen.findByRole('button', { name: 'Sign in with browser' }));
  await waitFor(() => expect(of('auth_open_signin_url')).toHaveLength(1));
  return new URL((of('auth_open_signin_url')[0].args as { url: string }).url);
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  browserSignIn.reset();
  vi.restoreAllMocks();
});

describe('browser sign-in at the layout', () => {
  it('builds the sign-in page and the token page from the run-time console address', async () => {
    const { of } = await renderLayout();
    const url = await startBrowserSignIn(of);
    expect(url.origin).toBe(CONSOLE);
    expect(url.pathname).toBe('/login');
    await userEvent.click(screen.getByRole('button', { name: 'Back' }));
    await userEvent.click(screen.getByRole('button', { name: 'Use auth token' }));
    const link = await screen.findByRole('link', {
      name: '127.0.0.1:8787/settings/api-dravin/tokens',
    });
    expect(link).toHaveAttribute('href', `${CONSOLE}/settings/api-dravin/tokens`);
  });

  it('finishes a sign-in whose callback arrives after the view was closed', async () => {
    const { bridge, of, updated } = await renderLayout({
      auth_complete_desktop_exchange: { stored: true },
    });
    await startBrowserSignIn(of);
    await userEvent.click(screen.getByRole('button', { name: 'Close sign-in' }));
    expect(signInView()).toBeNull();
    act(() => bridge.emit('deep-link-auth-callback', { code: 'c-1' }));
    await waitFor(() => expect(updated).toHaveBeenCalledOnce());
    expect(of('auth_complete_desktop_exchange')).toHaveLength(1);
    expect(signInView()).toBeNull();
  });

  it('opens the view to refuse a callback it has no verifier for', async () => {
    const { bridge, of } = await renderLayout();
    act(() => bridge.emit('deep-link-auth-callback', { code: 'c-2' }));
    expect(await screen.findByText(SAME_SESSION_TEXT)).toBeInTheDocument();
    expect(signInView()).not.toBeNull();
    expect(of('auth_complete_desktop_exchange')).toHaveLength(0);
  });

  it('asks before a sign-in of another account replaces the signed-in one', async () => {
    const { bridge, of, updated } = await renderLayout({
      status_snapshot: { auth: { session_state: 'active', email: 'ana@example.test' } },
      auth_complete_desktop_exchange: ({ replace }: { replace?: boolean }) =>
        replace
          ? { stored: true }
          : { confirm: true, current_email: 'ana@example.test', new_email: 'bo@example.test' },
    });
    await openSignIn('Switch account');
    await userEvent.click(await screen.findByRole('button', { name: 'Sign in with browser' }));
    await waitFor(() => expect(of('auth_open_signin_url')).toHaveLength(1));
    await userEvent.click(screen.getByRole('button', { name: 'Close sign-in' }));
    act(() => bridge.emit('deep-link-auth-callback', { code: 'c-3' }));
    expect(
      await screen.findByText(
        'This sign-in belongs to a different account (bo@example.test). Replace the session currently signed in as ana@example.test?',
      ),
    ).toBeInTheDocument();
    expect(updated).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Replace session' }));
    await waitFor(() => expect(updated).toHaveBeenCalledOnce());
    const [first, second] = of('auth_complete_desktop_exchange').map((c) => c.args);
    expect(second).toEqual({ ...(first as object), replace: true });
    expect(signInView()).toBeNull();
  });
});

describe('the notice of an ended session', () => {
  const revoked = { status_snapshot: { auth: { session_state: 'revoked' } } };

  it('says it once; closed, it stays closed across reloads until the next sign-in', async () => {
    const first = await renderLayout(revoked);
    expect(await screen.findByText('Session was revoked — Sign in again.')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Close sign-in' }));
    first.unmount();

    const reload = await renderLayout(revoked);
    expect(signInView()).toBeNull();
    // A sign-in in between: the next ended session is told again.
    act(() => {
      window.dispatchEvent(new Event('velquor:auth-updated'));
    });
    reload.unmount();
    await renderLayout(revoked);
    expect(await screen.findByText('Session was revoked — Sign in again.')).toBeInTheDocument();
  });
});
