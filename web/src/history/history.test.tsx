import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { toast } from '../ui/toast';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { normalizeGenerationRecord } from '../api';
import { ServersStore } from '../app/stores/servers';
import { HISTORY_STATUS_POLL_MS } from '../lib/syncTimers';
import { installFakeBridge } from '../test/fakeBridge';
import { CloudSyncBadge } from './CloudSyncBadge';
import GenerationHistoryPage from './GenerationHistoryPage';
import { GenerationOverviewTab } from './GenerationOverviewTab';
import { formatCreated, showingText, syncAge, tableNames, tablesCell } from './historyFacts';
import { useHistoryStatus } from './useHistoryStatus';
import { expectErrorInWords } from '../test/errorWords';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const user = userEvent.setup({ delay: null });
type Replies = Parameters<typeof installFakeBridge>[0];

const record = (id: string, extra: Record<string, unknown> = {}) => ({
  generation_id: id,
  generator_type: 'rest',
  db_kind: 'postgresql',
  table_selections: '["public.orders"]',
  status: 'success',
  created_at: '2026-12-01T10:30:00Z',
  source: 'local',
  ...extra,
});
const SIGNED_IN = { auth: { session_state: 'active', email: 'a@b.c' }, last_sync_at: null };

function Address() {
  const { pathname, search } = useLocation();
  return <output data-testid="address">{pathname + search}</output>;
}

function renderPage(replies: Replies) {
  const bridge = installFakeBridge({
    history_list: { items: [], total: 0 },
    history_sync: { ok: true, synced: 0 },
    status_snapshot: SIGNED_IN,
    servers_list: () => ({ servers: ServersStore.getState().servers }),
    ...replies,
  });
  render(
    <MemoryRouter initialEntries={['/history']} future={future}>
      <Routes>
        <Route path="/history" element={<GenerationHistoryPage />} />
        <Route path="*" element={null} />
      </Routes>
      <Address />
    </MemoryRouter>,
  );
  return bridge;
}
const calls = (bridge: ReturnType<typeof installFakeBridge>, cmd: string) =>
  bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

afterEach(() => {
  vi.useRealTimers();
  vi.clearAllMocks();
  ServersStore.setState({ servers: [], lastError: null });
});

describe('history cells', () => {
  it.each([
    ['[{"table":"orders","columns":["a","b","c"]}]', 'orders · 3 cols'],
    ['[{"name":"orders","columns":[]}]', 'orders'],
    ['["public.a","public.b"]', '2 tables'],
    ['["public.a"]', '1 table'],
    ['[{}]', '1 table'],
    ['[]', '—'],
    ['{"table":"x"}', '—'],
    ['not json', '—'],
    ['', '—'],
  ])('Tables of %s: %s', (selections, text) => {
    expect(tablesCell(selections)).toBe(text);
  });

  it.each([
    ['["public.a",{"table":"b"},{"table":""},{"name":"c"}]', ['public.a', 'b']],
    ['oops', []],
  ])('the overview names the tables of %s', (selections, names) => {
    expect(tableNames(selections)).toEqual(names);
  });

  it.each([
    ['2026-12-01T10:30:00.000000Tnot a date Zmore', '2026-12-01 10:30'],
    ['', ''],
  ])('a created text that is no date, %j, shows as %j', (text, shown) => {
    expect(formatCreated(text)).toBe(shown);
  });

  it('shows a real creation time in the locale with year, month, day, hour and minute', () => {
    const at = '2026-03-04T05:06:00Z';
    expect(formatCreated(at)).toBe(
      new Date(at).toLocaleString(undefined, {
        year: 'numeric',
        month: 'short',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
      }),
    );
  });

  const now = Date.parse('2026-12-01T12:00:00Z');
  it.each([
    [null, 'never'],
    ['garbage', 'never'],
    ['2026-12-01T11:59:40Z', 'just now'],
    ['2026-12-01T11:59:20Z', '1 min ago'],
    ['2026-12-01T11:01:00Z', '59 min ago'],
    ['2026-12-01T10:30:00Z', '2h ago'],
  ])('last synced %s: %s', (at, text) => {
    expect(syncAge(at, now)).toBe(text);
  });

  it.each([
    [100, 250, 'Showing 100 of 250 generations'],
    [3, 3, 'Showing 3 generations'],
    [1, null, 'Showing 1 generation'],
  ])('%i shown of %s', (shown, total, text) => {
    expect(showingText(shown, total)).toBe(text);
  });
});

describe('CloudSyncBadge', () => {
  const status = {
    signed_in: true,
    user_email: null,
    user_sub: null,
    online: true,
    last_sync_at: null,
  };
  it.each([
    [null, false, 'Loading…'],
    [{ ...status, signed_in: false, online: false }, true, 'Sign in to cloud'],
    [{ ...status, online: false }, true, 'Offline'],
    [status, true, 'Sync failed'],
    [status, false, 'Synced · never'],
  ])('%j, failed %s: %s', (shown, failed, text) => {
    render(<CloudSyncBadge status={shown} syncFailed={failed} />);
    expect(screen.getByText(text, { exact: false })).toBeInTheDocument();
  });
});

describe('GenerationHistoryPage', () => {
  it('syncs silently once on showing: a failure turns the badge, without a toast', async () => {
    const bridge = renderPage({ history_sync: { ok: false, error: 'down' } });
    expect(await screen.findByText('Sync failed')).toBeInTheDocument();
    expect(calls(bridge, 'history_sync')).toHaveLength(1);
    expect(toast.error).not.toHaveBeenCalled();
    expect(await screen.findByText('No generations yet')).toBeInTheDocument();
  });

  it('re-syncs loudly: a rejected session is told by a toast', async () => {
    renderPage({ history_sync: { ok: false, reason: 'auth_rejected', error: 'token revoked' } });
    await screen.findByText('Sync failed');
    await user.click(screen.getByRole('button', { name: 'Re-sync' }));
    await vi.waitFor(() =>
      expect(toast.error).toHaveBeenCalledWith(
        'Velquor Cloud rejected this session — sign in again',
        { description: 'token revoked' },
      ),
    );
  });

  it('a Re-sync during the first silent sync waits for it, then tells its own outcome in words', async () => {
    let release = () => {};
    const rejected = { ok: false, reason: 'auth_rejected', error: 'auth.hv_unreachable' };
    let asked = 0;
    const bridge = renderPage({
      history_sync: () =>
        ++asked === 1 ? new Promise((done) => (release = () => done(rejected))) : rejected,
    });
    await vi.waitFor(() => expect(calls(bridge, 'history_sync')).toHaveLength(1));
    await user.click(screen.getByRole('button', { name: 'Re-sync' }));
    expect(calls(bridge, 'history_sync')).toHaveLength(1);
    release();
    await vi.waitFor(() => expect(toast.error).toHaveBeenCalledTimes(1));
    expect(calls(bridge, 'history_sync')).toHaveLength(2);
    const [title, options] = vi.mocked(toast.error).mock.calls[0];
    expect(title).toBe('Velquor Cloud rejected this session — sign in again');
    const description = String((options as { description?: unknown }).description);
    expect(description).toContain("Can't reach Velquor servers");
    expect(description).not.toContain('auth.hv_unreachable');
  });

  it('a sync skipped for want of sign-in is no failure', async () => {
    const bridge = renderPage({
      history_sync: { ok: false, skipped: true },
      status_snapshot: { auth: { session_state: 'not_signed_in' } },
    });
    expect(await screen.findByText('Sign in to cloud')).toBeInTheDocument();
    await vi.waitFor(() => expect(calls(bridge, 'history_list').length).toBeGreaterThan(1));
    await user.click(screen.getByRole('button', { name: 'Re-sync' }));
    await vi.waitFor(() => expect(calls(bridge, 'history_list').length).toBeGreaterThan(2));
    expect(toast.error).not.toHaveBeenCalled();
  });

  it('sends the chosen filters and shows them as chips; Clear empties them and the search', async () => {
    const bridge = renderPage({ history_list: { items: [record('g1')], total: 1 } });
    await screen.findByText('Showing 1 generation');
    await user.click(screen.getByRole('button', { name: 'DB' }));
    await user.click(await screen.findByRole('menuitemcheckbox', { name: 'mysql' }));
    await user.keyboard('{Escape}');
    await user.click(screen.getByRole('button', { name: 'Status' }));
    await user.click(await screen.findByRole('menuitemcheckbox', { name: 'error' }));
    await user.keyboard('{Escape}');
    await user.type(screen.getByPlaceholderText('Search by ID, table, error…'), 'ord');
    await vi.waitFor(() =>
      expect(calls(bridge, 'history_list').at(-1)).toEqual({
        payload: { q: 'ord', db_kinds: ['mysql'], statuses: ['error'], page: 1, limit: 100 },
      }),
    );
    expect(screen.getByText('DB: mysql')).toBeInTheDocument();
    expect(screen.getByText('Status: error')).toBeInTheDocument();

    await user.click(screen.getByRole('button', { name: 'Remove Status: error' }));
    expect(screen.queryByText('Status: error')).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Clear' }));
    expect(screen.queryByText('DB: mysql')).not.toBeInTheDocument();
    expect(screen.getByPlaceholderText('Search by ID, table, error…')).toHaveValue('');
    await vi.waitFor(() =>
      expect(calls(bridge, 'history_list').at(-1)).toEqual({ payload: { page: 1, limit: 100 } }),
    );
  });

  it('a search alone offers no Clear, and its empty state says "No matches"', async () => {
    renderPage({
      history_list: (args: unknown) => {
        const q = (args as { payload: { q?: string } }).payload.q;
        return { items: q ? [] : [record('g1')], total: q ? 0 : 1 };
      },
    });
    await screen.findByText('Showing 1 generation');
    await user.type(screen.getByPlaceholderText('Search by ID, table, error…'), 'zzz');
    expect(await screen.findByText('No matches')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Clear' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Clear filters' }));
    expect(await screen.findByText('Showing 1 generation')).toBeInTheDocument();
  });

  it('shows rows with their running server, clones to the wizard and opens the detail page', async () => {
    ServersStore.setState({
      servers: [{ generation_id: 'g2', server_key: 'g2', status: 'stopped', port: 8123 }],
    });
    const items = [
      record('g1'),
      record('g2', {
        generator_type: 'graphql',
        status: 'error',
        error_code: 'gen.template_error',
        error_message: 'no template for column type money',
        source: 'cloud-pickup',
        table_selections: '[{"table":"orders","columns":["a","b","c"]}]',
      }),
    ];
    renderPage({ history_list: { items, total: 250 } });
    await screen.findByText('Showing 2 of 250 generations');
    const row = document.querySelector('[data-generation-id="g2"]') as HTMLElement;
    expect(row).toHaveTextContent('GRAPHQL');
    expect(row).toHaveTextContent('orders · 3 cols');
    const failed = within(row).getByText('Code generation failed');
    expectErrorInWords(
      `${failed.textContent} ${failed.getAttribute('title')}`,
      'gen.template_error',
      'No template for column type money.',
    );
    expect(row).toHaveTextContent('Running on 8123');
    expect(row).toHaveTextContent('Cloud (pickup)');
    expect(document.querySelector('[data-generation-id="g1"]')).not.toHaveTextContent('Running');

    await user.click(within(row).getByRole('link', { name: 'Clone to wizard' }));
    expect(screen.getByTestId('address')).toHaveTextContent('/dravin?clone_from=g2');
  });

  it('opens the detail page from a row', async () => {
    renderPage({ history_list: { items: [record('g 1')], total: 1 } });
    await user.click(await screen.findByText('1 table'));
    expect(screen.getByTestId('address')).toHaveTextContent('/history/g 1');
  });
});

describe('useHistoryStatus', () => {
  it('asks one interval after each answer, keeps the last status through a failure, and stops when gone', async () => {
    vi.useFakeTimers();
    let fail = false;
    const bridge = installFakeBridge({
      status_snapshot: () => {
        if (fail) throw JSON.stringify({ code: 'sidecar.exited' });
        return SIGNED_IN;
      },
    });
    function Probe() {
      const { status, error } = useHistoryStatus();
      return (
        <span data-testid="probe">{`${status?.user_email ?? '-'} ${error ? 'error' : 'ok'}`}</span>
      );
    }
    const view = render(<Probe />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(calls(bridge, 'status_snapshot')).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(HISTORY_STATUS_POLL_MS - 1));
    expect(calls(bridge, 'status_snapshot')).toHaveLength(1);
    fail = true;
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calls(bridge, 'status_snapshot')).toHaveLength(2);
    expect(screen.getByTestId('probe')).toHaveTextContent('a@b.c error');
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(HISTORY_STATUS_POLL_MS * 3));
    expect(calls(bridge, 'status_snapshot')).toHaveLength(2);
  });
});

describe('GenerationOverviewTab', () => {
  it('shows the info rows, the fingerprint only with a hash', () => {
    const rec = normalizeGenerationRecord(
      record('g1', { local_path: '/data/g1', generation_hash: 'abcdef0123456789' }),
    );
    const { rerender } = render(<GenerationOverviewTab record={rec} />);
    expect(screen.getByText('abcdef012345…')).toBeInTheDocument();
    expect(screen.getByText('/data/g1')).toBeInTheDocument();
    expect(screen.getByText('public.orders')).toBeInTheDocument();
    rerender(<GenerationOverviewTab record={{ ...rec, generationHash: null, localPath: null }} />);
    expect(screen.queryByText('Fingerprint')).not.toBeInTheDocument();
    expect(screen.getAllByText('—')).toHaveLength(1);
  });
});
