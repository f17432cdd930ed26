import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes } from 'react-router-dom';
import { toast } from '../../ui/toast';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { termsUrl } from '../../account/termsUrl';
import { installFakeBridge } from '../../test/fakeBridge';
import { SaveStatusStore } from '../stores/saveStatus';
import { AppFooter } from './AppFooter';
import { AppLayout } from './AppLayout';
import { authFromSnapshot } from './authState';
import { SaveStatusIndicator } from './SaveStatusIndicator';
import { Sidebar } from './Sidebar';

vi.mock('../../ui/toast', () => ({ toast: { error: vi.fn() }, Toaster: () => null }));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
type Replies = Parameters<typeof installFakeBridge>[0];

function setWidth(width: number) {
  Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
}
function resizeTo(width: number) {
  setWidth(width);
  act(() => {
    window.dispatchEvent(new Event('resize'));
  });
}

function Broken(): never {
  throw new Error('page module failed to load');
}

async function renderLayout(path: string, replies: Replies = {}) {
  const bridge = installFakeBridge({ status_snapshot: {}, ...replies });
  const view = render(
    <MemoryRouter initialEntries={[path]} future={future}>
      <Routes>
        <Route element={<AppLayout />}>
          <Route path="broken" element={<Broken />} />
          <Route path="*" element={<p>page</p>} />
        </Route>
      </Routes>
    </MemoryRouter>,
  );
  await act(async () => undefined);
  return { ...view, bridge };
}

const sidebar = () => screen.queryByRole('navigation');
const accountButton = () => screen.getByRole('button', { name: 'Account menu' });
const openAccountMenu = async () => {
  await userEvent.click(accountButton());
  return screen.findByRole('menu');
};
const commandsOf = (bridge: { calls: { cmd: string }[] }) => bridge.calls.map((c) => c.cmd);

beforeEach(() => setWidth(1280));
afterEach(() => vi.useRealTimers());

describe('layout structure', () => {
  it('has header, sidebar with the four items, the page in main, and the footer', async () => {
    await renderLayout('/drafts');
    expect(screen.getByRole('banner')).toHaveTextContent('Velquor/API Dravin');
    const links = within(sidebar()!).getAllByRole('link');
    expect(links.map((l) => [l.textContent, l.getAttribute('href')])).toEqual([
      ['Dravin', '/dravin'],
      ['Drafts', '/drafts'],
      ['Servers', '/servers'],
      ['History', '/history'],
    ]);
    expect(screen.getByRole('main')).toHaveTextContent('page');
    expect(screen.getByRole('contentinfo')).toHaveTextContent('Terms & Conditions');
  });
});

describe('main area', () => {
  const quiet = (event: ErrorEvent) => event.preventDefault();
  beforeEach(() => {
    window.addEventListener('error', quiet);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => window.removeEventListener('error', quiet));

  it('shows a failing page as the error panel and leaves it when navigating away', async () => {
    await renderLayout('/broken');
    expect(screen.getByRole('main')).toHaveTextContent('This screen stopped because of a fault');
    expect(screen.getByRole('banner')).toBeInTheDocument();
    expect(screen.getByRole('contentinfo')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('link', { name: 'Servers' }));
    expect(screen.getByRole('main')).toHaveTextContent('page');
    expect(screen.getByRole('main')).not.toHaveTextContent('failed');
  });
});

describe('sidebar', () => {
  it.each([
    [1024, true],
    [1023, false],
  ])('starts open at width %i: %s', async (width, open) => {
    setWidth(width);
    await renderLayout('/');
    expect(sidebar() !== null).toBe(open);
  });

  it('keeps the user choice until the width crosses 1024', async () => {
    await renderLayout('/');
    await userEvent.click(screen.getByRole('button', { name: 'Toggle sidebar' }));
    expect(sidebar()).toBeNull();
    resizeTo(1100);
    expect(sidebar()).toBeNull();
    resizeTo(900);
    expect(sidebar()).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: 'Toggle sidebar' }));
    expect(sidebar()).not.toBeNull();
    resizeTo(800);
    expect(sidebar()).not.toBeNull();
    resizeTo(1100);
    expect(sidebar()).not.toBeNull();
    resizeTo(1000);
    expect(sidebar()).toBeNull();
    resizeTo(1024);
    expect(sidebar()).not.toBeNull();
  });

  it.each([
    ['/drafts', 'Drafts'],
    ['/history', 'History'],
    ['/drafts/trash', null],
    ['/history/g1', null],
    ['/', null],
  ])('at %s highlights %s', async (path, label) => {
    await renderLayout(path);
    const current = within(sidebar()!)
      .getAllByRole('link')
      .filter((l) => l.getAttribute('aria-current') === 'page')
      .map((l) => l.textContent);
    expect(current).toEqual(label ? [label] : []);
  });

  it.each([
    ['no drafts', [], 'Drafts'],
    ['only deleted drafts', [{ deleted_at: 1 }, { deleted_at: 2 }], 'Drafts'],
    ['live and deleted drafts', [{}, { deleted_at: null }, { deleted_at: 5 }], 'Drafts2'],
  ])('badge with %s', (_, drafts, text) => {
    render(
      <MemoryRouter future={future}>
        <Sidebar drafts={drafts} />
      </MemoryRouter>,
    );
    expect(screen.getByRole('link', { name: /Drafts/ }).textContent).toBe(text);
  });

  it('counts the live drafts of the store and follows drafts:changed', async () => {
    let drafts = [{ draft_id: 'a' }, { draft_id: 'b', deleted_at: 5 }];
    await renderLayout('/', { drafts_list: () => ({ drafts }) });
    const link = () => screen.getByRole('link', { name: /Drafts/ });
    expect(link().textContent).toBe('Drafts1');
    drafts = [...drafts, { draft_id: 'c' }];
    await act(async () => {
      window.dispatchEvent(new CustomEvent('drafts:changed'));
    });
    expect(link().textContent).toBe('Drafts2');
  });
});

describe('account menu', () => {
  it.each([
    ['no session', {}, 'D', 'Desktop User', '', ['Sign in']],
    [
      'a session',
      { auth: { session_state: 'active', email: 'zoë@example.com' } },
      'Z',
      'zoë',
      'zoë@example.com',
      ['Switch account', 'Sign out'],
    ],
  ])('with %s', async (_, snapshot, initial, name, address, last) => {
    await renderLayout('/', { status_snapshot: snapshot });
    expect(accountButton()).toHaveTextContent(initial);
    const menu = await openAccountMenu();
    const [nameLine, addressLine] = menu.querySelectorAll('[role=menu] > div:first-child > div');
    expect([nameLine.textContent, addressLine.textContent]).toEqual([name, address]);
    expect(
      within(menu)
        .getAllByRole('menuitem')
        .map((i) => i.textContent),
    ).toEqual(['About', 'Terms & Conditions', ...last]);
  });

  it('brings back the sign-in view, saying why, when the cloud ended the session', async () => {
    await renderLayout('/', {
      status_snapshot: { auth: { session_state: 'active', email: 'ann@example.com' } },
      auth_refresh: () => {
        throw '{"code":"auth.token_revoked"}';
      },
    });
    const view = await screen.findByRole('dialog', { name: 'Sign in' });
    expect(view).toHaveTextContent('Session was revoked — Sign in again.');
    expect(accountButton()).toHaveTextContent('A');
    await userEvent.click(screen.getByRole('button', { name: 'Close sign-in' }));
    expect(screen.queryByRole('dialog', { name: 'Sign in' })).not.toBeInTheDocument();
  });

  it('signs out in order and resets even when both commands fail', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { bridge } = await renderLayout('/', {
      status_snapshot: { auth: { session_state: 'active', email: 'ann@example.com' } },
      auth_revoke: () => Promise.reject('{"code":"auth.hv_unreachable"}'),
      auth_clear_jwt: () => Promise.reject('sidecar shut down before response arrived'),
    });
    expect(accountButton()).toHaveTextContent('A');
    await userEvent.click(within(await openAccountMenu()).getByText('Sign out'));
    await act(async () => undefined);
    // The page-wide servers poll may call in between: only the sign-out's own commands count.
    const signOutCommands = commandsOf(bridge).filter((c) => /^auth_(revoke|clear_jwt)$/.test(c));
    expect(signOutCommands).toEqual(['auth_revoke', 'auth_clear_jwt']);
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'sign-out revoke failed (continuing):',
      'sign-out clearJwt failed (continuing):',
    ]);
    expect(accountButton()).toHaveTextContent('D');
  });

  it('drops a snapshot that was asked for before signing out', async () => {
    const active = { auth: { session_state: 'active', email: 'ann@example.com' } };
    const pending: ((value: unknown) => void)[] = [];
    let reads = 0;
    await renderLayout('/', {
      status_snapshot: () => (reads++ === 0 ? active : new Promise((r) => pending.push(r))),
    });
    act(() => {
      window.dispatchEvent(new Event('velquor:auth-updated'));
    });
    await userEvent.click(within(await openAccountMenu()).getByText('Sign out'));
    await act(async () => pending[0](active));
    expect(accountButton()).toHaveTextContent('D');
  });

  it('opens the account menu from the keyboard first, then again by pointer', async () => {
    await renderLayout('/');
    accountButton().focus();
    await userEvent.keyboard('{Enter}');
    expect(await screen.findByRole('menu')).toBeInTheDocument();
    await userEvent.keyboard('{Escape}');
    await waitFor(() => expect(screen.queryByRole('menu')).not.toBeInTheDocument());
    expect(accountButton()).toHaveAttribute('aria-expanded', 'false');
    expect(within(await openAccountMenu()).getAllByRole('menuitem')).toHaveLength(3);
  });

  it('opens the About dialog with the build facts, and Close closes it', async () => {
    await renderLayout('/');
    await userEvent.click(within(await openAccountMenu()).getByText('About'));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).getByText('About Velquor API Dravin')).toBeInTheDocument();
    expect(dialog).toHaveTextContent(
      'Generate REST, GraphQL, gRPC, and SOAP APIs from database schemas.',
    );
    expect(within(dialog).getByText('Build').nextElementSibling?.textContent).toMatch(
      /^([0-9a-f]{7}|unknown)$/,
    );
    expect(within(dialog).getByText('Environment').nextElementSibling).toHaveTextContent('test');
    await userEvent.click(within(dialog).getByText('Close', { selector: 'button' }));
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });
});

describe('terms link', () => {
  it('opens the terms page in the browser and leaves the window where it is', async () => {
    const { bridge } = await renderLayout('/drafts');
    const link = within(screen.getByRole('contentinfo')).getByRole('link');
    expect(link).toHaveAttribute('href', termsUrl);
    const click = new MouseEvent('click', { bubbles: true, cancelable: true });
    act(() => {
      link.dispatchEvent(click);
    });
    expect(click.defaultPrevented).toBe(true);
    expect(bridge.calls.at(-1)).toEqual({ cmd: 'open_external_url', args: { url: termsUrl } });
  });

  it('reports a failure to open it with a toast', async () => {
    await renderLayout('/', {
      open_external_url: () => Promise.reject('No such file or directory (os error 2)'),
    });
    vi.mocked(toast.error).mockClear();
    fireEvent.click(within(screen.getByRole('contentinfo')).getByRole('link'));
    await act(async () => undefined);
    expect(vi.mocked(toast.error).mock.calls[0][0]).toBe("Couldn't open Terms & Conditions");
  });
});

describe('status snapshot upkeep', () => {
  it('reads at mount, every 15 s and on auth-updated, and stops at unmount', async () => {
    vi.useFakeTimers();
    const { bridge, unmount } = await renderLayout('/');
    const snapshots = () => commandsOf(bridge).filter((c) => c === 'status_snapshot').length;
    expect(snapshots()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(14999));
    expect(snapshots()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(snapshots()).toBe(2);
    act(() => {
      window.dispatchEvent(new Event('velquor:auth-updated'));
    });
    expect(snapshots()).toBe(3);
    unmount();
    window.dispatchEvent(new Event('velquor:auth-updated'));
    await vi.advanceTimersByTimeAsync(60000);
    expect(snapshots()).toBe(3);
  });

  it('keeps the last state when a read fails', async () => {
    vi.useFakeTimers();
    let fail = false;
    await renderLayout('/', {
      status_snapshot: () =>
        fail
          ? Promise.reject('{"code":"sidecar.exited"}')
          : { auth: { session_state: 'active', email: 'bo@example.com' } },
    });
    expect(accountButton()).toHaveTextContent('B');
    fail = true;
    await act(() => vi.advanceTimersByTimeAsync(15000));
    expect(accountButton()).toHaveTextContent('B');
  });

  it.each([
    ['no auth member', {}, 'not_signed_in', null, null],
    ['not an object', 'oops', 'not_signed_in', null, null],
    ['active', { auth: { session_state: 'active', email: 'a@b.c' } }, 'active', null, 'a@b.c'],
    ['expired', { auth: { session_state: 'expired' } }, 'expired', 'expired', null],
    ['revoked', { auth: { session_state: 'revoked', email: 7 } }, 'revoked', 'revoked', null],
    ['a non-text state', { auth: { session_state: 1 } }, 'not_signed_in', null, null],
  ])('reads a snapshot with %s', (_, snapshot, sessionState, reShowReason, email) => {
    expect(authFromSnapshot(snapshot)).toEqual({ sessionState, reShowReason, email });
  });
});

describe('save status', () => {
  it.each([
    ['saving', undefined, 'Saving…'],
    ['error', undefined, 'Save failed — retrying'],
    ['saved', undefined, 'Saved ?s ago'],
    ['saved', -400, 'Saved 1s ago'],
    ['saved', -42_900, 'Saved 42s ago'],
  ] as const)('%s (saved %s ms from now) reads "%s"', (state, offset, text) => {
    const at = offset === undefined ? undefined : Date.now() + offset;
    render(<SaveStatusIndicator state={state} lastSavedAt={at} />);
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('shows in the footer only while not idle, and a new state clears the time', () => {
    render(<AppFooter />);
    const left = () => screen.getByRole('contentinfo').firstElementChild!;
    expect(left()).toBeEmptyDOMElement();
    act(() => SaveStatusStore.getState().setSaveStatus('saved', Date.now() - 5000));
    expect(left()).toHaveTextContent('Saved 5s ago');
    act(() => SaveStatusStore.getState().setSaveStatus('saved'));
    expect(SaveStatusStore.getState().lastSavedAt).toBeUndefined();
    expect(left()).toHaveTextContent('Saved ?s ago');
    act(() => SaveStatusStore.getState().setSaveStatus('idle'));
    expect(left()).toBeEmptyDOMElement();
  });
});
