import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { toast } from '../ui/toast';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ServersStore } from '../app/stores/servers';
import { installFakeBridge } from '../test/fakeBridge';
import type { DraftRecord } from './draftRecord';
import DraftsPage from './DraftsPage';
import DraftsTrashPage from './DraftsTrashPage';
import { IndexRedirect } from './IndexRedirect';
import {
  LAUNCH_PREFERENCE_KEY,
  useLaunchPreference,
  writeLaunchPreference,
} from './launchPreference';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const user = userEvent.setup({ delay: null });
const DAY = 86_400_000;

const draft = (id: string, extra: Partial<DraftRecord> = {}): DraftRecord => ({
  draft_id: id,
  name: `Draft ${id}`,
  created_at: Date.now() - DAY,
  updated_at: Date.now() - 120_000,
  deleted_at: null,
  last_step: 2,
  revision: 1,
  base_revision: 0,
  owner_sub: 'local-only',
  state: { selectedDb: 'postgres' },
  ...extra,
});

// The drafts commands over a list in memory; `stale` answers every save as stale.
function draftsStore(list: DraftRecord[], { stale = false } = {}) {
  const bridge = installFakeBridge({
    drafts_list: (args: unknown) => ({
      drafts: list
        .filter((d) => (args as { includeDeleted: boolean }).includeDeleted || d.deleted_at == null)
        .map((d) => ({ ...d })),
    }),
    drafts_delete: (args: unknown) => {
      const d = list.find((x) => x.draft_id === (args as { draftId: string }).draftId);
      if (d) d.deleted_at = Date.now();
    },
    drafts_restore: (args: unknown) => {
      const d = list.find((x) => x.draft_id === (args as { draftId: string }).draftId);
      if (d) d.deleted_at = null;
      return d;
    },
    drafts_save: (args: unknown) => {
      const payload = (args as { payload: DraftRecord }).payload;
      if (stale) return { error: 'stale_revision' };
      Object.assign(list.find((x) => x.draft_id === payload.draft_id) ?? {}, payload);
      return payload;
    },
    drafts_sync_all: { ok: false, reason: 'signed_out' },
    servers_list: () => ({ servers: ServersStore.getState().servers }),
  });
  return { list, bridge };
}

function Address() {
  const { pathname, search } = useLocation();
  return <output data-testid="address">{pathname + search}</output>;
}
const address = () => screen.getByTestId('address').textContent;

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]} future={future}>
      <Routes>
        <Route path="/" element={<IndexRedirect />} />
        <Route path="/drafts" element={<DraftsPage />} />
        <Route path="/drafts/trash" element={<DraftsTrashPage />} />
        <Route path="/dravin" element={null} />
      </Routes>
      <Address />
    </MemoryRouter>,
  );
}
const readBlob = (blob: Blob) =>
  new Promise<string>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.readAsText(blob);
  });
const card = (id: string) => document.querySelector(`[data-draft-id="${id}"]`) as HTMLElement;

afterEach(() => {
  localStorage.clear();
  ServersStore.setState({ servers: [], lastError: null });
});

describe('IndexRedirect', () => {
  it.each([
    ['no draft', [], null, '/dravin'],
    ['drafts, no preference', [draft('a')], null, '/drafts'],
    [
      'drafts, "ide"',
      [draft('a', { updated_at: 5 }), draft('b/1', { updated_at: 9 })],
      'ide',
      '/dravin?draftId=b%2F1',
    ],
  ])('%s goes to %s', async (_, list, mode, target) => {
    draftsStore(list);
    if (mode) localStorage.setItem(LAUNCH_PREFERENCE_KEY, mode);
    renderAt('/');
    await vi.waitFor(() => expect(address()).toBe(target));
  });

  it('opens the wizard when the drafts cannot be listed', async () => {
    installFakeBridge({
      drafts_list: () => {
        throw JSON.stringify({ code: 'store.unavailable' });
      },
    });
    renderAt('/');
    await vi.waitFor(() => expect(address()).toBe('/dravin'));
  });
});

describe('DraftsPage', () => {
  it('counts live drafts and the trash, filters by search, and resumes a draft', async () => {
    draftsStore([
      draft('a', { state: { selectedDb: 'postgres', selectedTables: ['public.orders'] } }),
      draft('b', { state: { selectedDb: 'mysql' } }),
      draft('c', { state: {} }),
      draft('t1', { deleted_at: Date.now() }),
      draft('t2', { deleted_at: Date.now() }),
    ]);
    renderAt('/drafts');
    expect(await screen.findByText('Draft a')).toBeInTheDocument();
    expect(screen.getByRole('combobox', { name: 'Filter by database' })).toHaveTextContent(
      'All databases (3)',
    );
    expect(screen.getByText(/2 drafts in trash/)).toBeInTheDocument();
    expect(card('t1')).toBeNull();
    // a draft with nothing chosen keeps the separator before its age
    expect(card('c').querySelector('p')?.textContent).toBe(' · Updated 2m ago');

    const searchBox = screen.getByPlaceholderText('Search drafts by name, database, or table');
    await user.type(searchBox, 'orders');
    expect(card('a')).not.toBeNull();
    expect(card('b')).toBeNull();
    await user.clear(searchBox);
    await user.type(searchBox, 'nothing like it');
    expect(screen.getByText('No drafts match your filter.')).toBeInTheDocument();
    await user.clear(searchBox);

    await user.click(within(card('b')).getByRole('button', { name: 'Resume' }));
    expect(address()).toBe('/dravin?draftId=b');
  });

  it('says how to begin when there is no live draft', async () => {
    draftsStore([draft('t', { deleted_at: Date.now() })]);
    renderAt('/drafts');
    expect(
      await screen.findByText("No drafts yet — click 'New draft' to begin."),
    ).toBeInTheDocument();
    expect(screen.getByText(/1 draft in trash/)).toBeInTheDocument();
  });

  it('moves a deleted draft to the trash, and restore brings it back', async () => {
    const { bridge } = draftsStore([draft('a'), draft('b')]);
    renderAt('/drafts');
    await screen.findByText('Draft a');
    await user.click(within(card('a')).getByRole('button', { name: 'expand' }));
    await user.click(within(card('a')).getByRole('button', { name: 'Delete' }));
    await vi.waitFor(() => expect(card('a')).toBeNull());
    expect(bridge.calls.filter((c) => c.cmd === 'drafts_delete')).toEqual([
      { cmd: 'drafts_delete', args: { draftId: 'a' } },
    ]);

    await user.click(screen.getByRole('link', { name: 'View trash' }));
    const row = await vi.waitFor(() => card('a') ?? Promise.reject(new Error('no row')));
    expect(row).toHaveTextContent('Deleted · permanent in 30 days');
    await user.click(within(row).getByRole('button', { name: 'Restore' }));
    expect(await screen.findByText('Trash is empty.')).toBeInTheDocument();
    await user.click(screen.getByRole('link', { name: 'Back to drafts' }));
    expect(await screen.findByText('Draft a')).toBeInTheDocument();
  });

  it('follows the draft preview server in its chips and progress line', async () => {
    const state = {
      selectedDb: 'postgres',
      selectedTables: ['public.orders'],
      selectedApiType: 'rest',
      generated: true,
      result: { generation_id: 'g1' },
      dbConfig: { host: 'db.local' },
    };
    draftsStore([draft('a', { state, last_step: 8, name: 'postgres · orders (REST)' })]);
    renderAt('/drafts');
    const a = await vi.waitFor(() => card('a') ?? Promise.reject(new Error('no card')));
    expect(a).toHaveTextContent('auto-named');
    expect(a).toHaveTextContent('needs regen');
    expect(a).toHaveTextContent('needs reconnect');
    expect(a).toHaveTextContent('Step 9 of 9 · Input changed');
    expect(within(a).getByRole('progressbar')).toHaveStyle({ width: '100%' });
    expect(a).toHaveTextContent('postgres · db.local · 1 table · REST · Updated 2m ago');

    act(() =>
      ServersStore.setState({
        servers: [
          // another generation of the same table and type is not this draft's
          { generation_id: 'g0', server_key: 'g0', status: 'running', port: 8100 },
          { generation_id: 'g1', server_key: 'g1', status: 'running', port: 8101 },
        ],
      }),
    );
    expect(a).toHaveTextContent('preview on :8101');
    expect(a).toHaveTextContent('Step 9 of 9 · Running');
    expect(a).not.toHaveTextContent('needs regen');
    expect(a).not.toHaveTextContent('needs reconnect');
  });

  it('renames on Enter, keeps the name on Escape, and says so when the rename is stale', async () => {
    const { bridge } = draftsStore([draft('a', { name: 'Orders API' })]);
    renderAt('/drafts');
    await user.click(await screen.findByTitle('Click to rename'));
    await user.type(screen.getByRole('textbox', { name: 'Draft name' }), ' v2{Escape}');
    expect(screen.getByText('Orders API')).toBeInTheDocument();
    expect(bridge.calls.some((c) => c.cmd === 'drafts_save')).toBe(false);

    await user.click(screen.getByTitle('Click to rename'));
    await user.type(screen.getByRole('textbox', { name: 'Draft name' }), ' v2{Enter}');
    expect(await screen.findByText('Orders API v2')).toBeInTheDocument();
    expect(bridge.calls.find((c) => c.cmd === 'drafts_save')?.args).toMatchObject({
      payload: { draft_id: 'a', name: 'Orders API v2', revision: 2, base_revision: 1 },
    });
  });

  it('tells of a stale rename', async () => {
    draftsStore([draft('a', { name: 'Orders API' })], { stale: true });
    renderAt('/drafts');
    await user.click(await screen.findByTitle('Click to rename'));
    await user.type(screen.getByRole('textbox', { name: 'Draft name' }), '!{Enter}');
    await vi.waitFor(() =>
      expect(toast.error).toHaveBeenCalledWith("Couldn't rename the draft", {
        description: 'It changed on another device and the list was refreshed. Try again.',
      }),
    );
  });

  it('switches the launch preference for every user of it at once', async () => {
    draftsStore([draft('a')]);
    function Seen() {
      return <span data-testid="seen">{useLaunchPreference()[0]}</span>;
    }
    render(
      <MemoryRouter future={future}>
        <DraftsPage />
        <Seen />
      </MemoryRouter>,
    );
    const toggle = screen.getByRole('switch', { name: 'Always resume my last draft on open' });
    expect(toggle).toHaveAttribute('aria-checked', 'false');
    await user.click(toggle);
    expect(toggle).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByTestId('seen')).toHaveTextContent('ide');
    expect(localStorage.getItem(LAUNCH_PREFERENCE_KEY)).toBe('ide');
    await user.click(toggle);
    expect(screen.getByTestId('seen')).toHaveTextContent('dashboard');
  });

  it('keeps the drafts page working and the switch switching when storage fails', async () => {
    draftsStore([draft('a')]);
    const refuse = () => {
      throw new DOMException('storage is full', 'QuotaExceededError');
    };
    const spies = [
      vi.spyOn(Storage.prototype, 'getItem').mockImplementation(refuse),
      vi.spyOn(Storage.prototype, 'setItem').mockImplementation(refuse),
    ];
    try {
      renderAt('/drafts');
      expect(await screen.findByText('Draft a')).toBeInTheDocument();
      const toggle = screen.getByRole('switch', { name: 'Always resume my last draft on open' });
      await user.click(toggle);
      expect(toggle).toHaveAttribute('aria-checked', 'true');
      await user.click(toggle);
      expect(toggle).toHaveAttribute('aria-checked', 'false');
    } finally {
      for (const spy of spies) spy.mockRestore();
      // a write the storage takes ends the page's own memory of the choice
      act(() => writeLaunchPreference('dashboard'));
    }
  });

  it('exports a draft as its JSON document', async () => {
    const blobs: Blob[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => (blobs.push(blob), 'blob:x'));
    URL.revokeObjectURL = vi.fn();
    const clicked = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      expect(this.download).toBe('a_b_c.json');
    });
    draftsStore([draft('a', { name: 'a/b c' })]);
    renderAt('/drafts');
    await user.click(await screen.findByRole('button', { name: 'expand' }));
    await user.click(screen.getByRole('button', { name: 'Export config (.json)' }));
    expect(clicked).toHaveBeenCalledOnce();
    expect(blobs[0].type).toBe('application/json');
    expect(JSON.parse(await readBlob(blobs[0]))).toMatchObject({
      $schema: 'velquor-draft-v1',
      draft_id: 'a',
    });
    expect(toast.success).toHaveBeenCalledWith('Draft exported');
    clicked.mockRestore();
  });
});
