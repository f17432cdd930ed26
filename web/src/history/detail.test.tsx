import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router-dom';
import { toast } from '../ui/toast';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { normalizeGenerationRecord } from '../api';
import { ServersStore, type ServerEntry } from '../app/stores/servers';
import { installFakeBridge } from '../test/fakeBridge';
import { CodeDiffDialog } from './CodeDiffDialog';
import GenerationDetailPage from './GenerationDetailPage';
import { startArgs } from './startPreview';
import { expectErrorInWords } from '../test/errorWords';

vi.mock('../ui/toast', () => import('../test/toastMock'));

// A terminal stand-in: jsdom cannot lay one out. It records what is written to it.
const terminals = vi.hoisted(() => [] as { written: string[]; disposed: boolean }[]);
vi.mock('@xterm/xterm', () => ({
  Terminal: class {
    written: string[] = [];
    disposed = false;
    constructor() {
      terminals.push(this);
    }
    loadAddon() {}
    open() {}
    writeln(line: string) {
      this.written.push(line);
    }
    dispose() {
      this.disposed = true;
    }
  },
}));
vi.mock('@xterm/addon-fit', () => ({
  FitAddon: class {
    fit() {}
  },
}));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const user = userEvent.setup({ delay: null });
type Replies = Parameters<typeof installFakeBridge>[0];

const RECORD = {
  generation_id: 'g1',
  generator_type: 'rest',
  db_kind: 'postgresql',
  status: 'success',
  table_selections: '["public.orders"]',
  local_path: '/data/generated/g1',
  display_name: 'Orders API',
  created_at: '2026-12-01T10:00:00Z',
  source: 'local',
};

function Address() {
  const { pathname } = useLocation();
  return <output data-testid="address">{pathname}</output>;
}

// A direct move to another generation, as a link elsewhere in the app makes it.
function OpenOther() {
  const navigate = useNavigate();
  return <button onClick={() => navigate('/history/g2')}>open g2</button>;
}

function renderDetail(replies: Replies, path = '/history/g1') {
  const bridge = installFakeBridge({
    history_get: (args: unknown) =>
      (args as { genId: string }).genId === 'g1'
        ? RECORD
        : { ...RECORD, generation_id: (args as { genId: string }).genId },
    servers_list: () => ({ servers: ServersStore.getState().servers }),
    ...replies,
  });
  const view = render(
    <MemoryRouter initialEntries={[path]} future={future}>
      <Routes>
        <Route path="/history/:generationId" element={<GenerationDetailPage />} />
      </Routes>
      <Address />
      <OpenOther />
    </MemoryRouter>,
  );
  return { bridge, view };
}
const calls = (bridge: ReturnType<typeof installFakeBridge>, cmd: string) =>
  bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const openTab = async (name: string) => {
  await user.click(await screen.findByRole('tab', { name }));
};

afterEach(() => {
  vi.clearAllMocks();
  terminals.length = 0;
  ServersStore.setState({ servers: [], lastError: null });
});

describe('GenerationDetailPage', () => {
  it('shows the record with its header and the overview first', async () => {
    renderDetail({});
    expect(await screen.findByRole('heading', { name: 'Orders API' })).toBeInTheDocument();
    expect(screen.getByText('REST · postgresql · success')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'Overview' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('Info')).toBeInTheDocument();
  });

  it('a record that cannot be loaded leaves only its failure in words', async () => {
    renderDetail({
      history_get: () => {
        throw JSON.stringify({ code: 'history.not_found', reason: 'no generation g1' });
      },
    });
    const shown = await screen.findByText(/Generation not found/);
    expect(shown).toHaveClass('text-destructive');
    expectErrorInWords(shown.textContent, 'history.not_found', 'No generation g1.');
    expect(screen.queryByRole('tab')).not.toBeInTheDocument();
  });
});

describe('PreviewServerTab', () => {
  const RUNNING: ServerEntry = {
    generation_id: 'g1',
    server_key: 'g1',
    status: 'running',
    port: 8101,
    pid: 77,
    exposure_mode: 'lan',
    lan_ip: '127.0.0.2',
    start_hash: 'a',
    current_hash: 'a',
  };

  it('starts the bundle that is there, and then shows its server', async () => {
    const { bridge } = renderDetail({
      fs_list_dir: { entries: [] },
      servers_start: () => {
        ServersStore.setState({ servers: [RUNNING] });
        return { status: 'running', port: 8101 };
      },
    });
    await openTab('Server');
    expect(screen.getByText('○ Stopped')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: '▶ Start preview' }));
    expect(await screen.findByText('● Running on port 8101')).toBeInTheDocument();
    expect(calls(bridge, 'fs_list_dir')).toEqual([{ path: '/data/generated/g1' }]);
    expect(calls(bridge, 'history_regenerate')).toEqual([]);
    expect(calls(bridge, 'servers_start')).toEqual([
      {
        tableName: 'public.orders',
        apiType: 'rest',
        dbConfig: {},
        generationId: 'g1',
        displayName: 'Orders API',
      },
    ]);
    expect(screen.getByText('77')).toBeInTheDocument();
    expect(screen.getByText('lan')).toBeInTheDocument();
    expect(screen.getByText('127.0.0.2')).toBeInTheDocument();
  });

  it('regenerates a bundle that is gone, then starts the new generation on its own page', async () => {
    const { bridge } = renderDetail({
      fs_list_dir: () => {
        throw JSON.stringify({ code: 'fs.not_found' });
      },
      history_regenerate: { new_generation_id: 'g2' },
      servers_start: () => {
        ServersStore.setState({ servers: [{ ...RUNNING, generation_id: 'g2', server_key: 'g2' }] });
        return {};
      },
    });
    await openTab('Server');
    await user.click(screen.getByRole('button', { name: '▶ Start preview' }));
    expect(await screen.findByText('● Running on port 8101')).toBeInTheDocument();
    expect(toast.info).toHaveBeenCalledWith('Regenerating before starting…');
    expect(screen.getByTestId('address')).toHaveTextContent('/history/g2');
    expect(calls(bridge, 'history_regenerate')).toEqual([{ generationId: 'g1' }]);
    expect(calls(bridge, 'history_get').at(-1)).toEqual({ genId: 'g2' });
    expect(calls(bridge, 'servers_start')).toMatchObject([{ generationId: 'g2' }]);
    expect(screen.getByRole('tab', { name: 'Server' })).toHaveAttribute('aria-selected', 'true');
  });

  it('starts each generation asked for once, and another generation opens on its overview', async () => {
    const pending: (() => void)[] = [];
    const { bridge } = renderDetail({
      fs_list_dir: { entries: [] },
      servers_start: () => new Promise((done) => pending.push(() => done({}))),
    });
    await openTab('Server');
    await user.click(screen.getByRole('button', { name: '▶ Start preview' }));
    await user.click(screen.getByRole('button', { name: '▶ Start preview' }));
    await vi.waitFor(() => expect(calls(bridge, 'servers_start')).toHaveLength(1));

    await user.click(screen.getByRole('button', { name: 'open g2' }));
    expect(await screen.findByRole('tab', { name: 'Overview' })).toHaveAttribute(
      'aria-selected',
      'true',
    );
    await openTab('Server');
    await user.click(screen.getByRole('button', { name: '▶ Start preview' }));
    await vi.waitFor(() => expect(calls(bridge, 'servers_start')).toHaveLength(2));
    expect(calls(bridge, 'servers_start')).toMatchObject([
      { generationId: 'g1' },
      { generationId: 'g2' },
    ]);
    for (const release of pending) release();
  });

  it('a failed regeneration starts nothing', async () => {
    const { bridge } = renderDetail({
      history_get: { ...RECORD, local_path: null },
      history_regenerate: () => {
        throw JSON.stringify({ code: 'db.not_connected' });
      },
    });
    await openTab('Server');
    await user.click(screen.getByRole('button', { name: '▶ Start preview' }));
    await vi.waitFor(() => expect(toast.error).toHaveBeenCalled());
    expect(calls(bridge, 'fs_list_dir')).toEqual([]);
    expect(calls(bridge, 'servers_start')).toEqual([]);
  });

  it.each([
    ['[]', 'resource'],
    ['', 'resource'],
    ['[{"table":"orders"}]', 'orders'],
    ['[{"columns":[]}]', 'resource'],
    ['["public.orders","public.items"]', 'public.orders'],
  ])('selections %j start with table %s', (selections, table) => {
    expect(
      startArgs(normalizeGenerationRecord({ ...RECORD, table_selections: selections })).tableName,
    ).toBe(table);
  });

  it('leaves out a missing display name', () => {
    expect(
      startArgs(normalizeGenerationRecord({ ...RECORD, display_name: null })),
    ).not.toHaveProperty('displayName');
  });

  it('opens, restarts and stops the server of the generation', async () => {
    ServersStore.setState({
      servers: [{ ...RUNNING, generation_id: 'g1', server_key: 'orders_rest' }],
    });
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    const { bridge } = renderDetail({});
    await openTab('Server');
    await user.click(screen.getByRole('button', { name: '↗ Open' }));
    expect(open).toHaveBeenCalledWith('http://127.0.0.1:8101', '_blank', 'noopener');
    await user.click(screen.getByRole('button', { name: '⟳ Restart' }));
    await vi.waitFor(() =>
      expect(calls(bridge, 'servers_restart')).toEqual([{ generationId: 'g1' }]),
    );
    await user.click(screen.getByRole('button', { name: '⏹ Stop' }));
    await vi.waitFor(() => expect(calls(bridge, 'servers_stop')).toEqual([{ generationId: 'g1' }]));
    open.mockRestore();
  });

  it.each([
    [{ current_hash: 'b' }, true],
    [{ current_hash: 'a' }, false],
    [{ current_hash: undefined }, false],
  ])('%j drifted: %s; the diff opens from the panel', async (hashes, drifted) => {
    ServersStore.setState({ servers: [{ ...RUNNING, ...hashes }] });
    const { bridge } = renderDetail({
      history_diff_generated: {
        summary: '1 generated file changed',
        files: { 'app/main.py': '-a\n+b' },
      },
    });
    await openTab('Server');
    expect(screen.queryByText('Code drifted since start') !== null).toBe(drifted);
    if (!drifted) return;
    await user.click(screen.getByRole('button', { name: 'View diff' }));
    const dialog = await screen.findByRole('dialog', { name: 'Code diff since server started' });
    expect(await within(dialog).findByText('app/main.py')).toBeInTheDocument();
    expect(within(dialog).getByText('1 generated file changed')).toBeInTheDocument();
    expect(dialog.querySelector('pre')).toHaveTextContent('-a +b');
    expect(calls(bridge, 'history_diff_generated')).toEqual([{ generationId: 'g1' }]);
  });
});

describe('CodeDiffDialog', () => {
  it.each([
    [{ files: {} }, 'No differences found.'],
    [{}, 'No differences found.'],
    [
      () => {
        throw JSON.stringify({ code: 'preview.not_running' });
      },
      "Error: Preview hasn't started — Start the preview server first.",
    ],
  ])('%j shows "%s" alone', async (reply, text) => {
    installFakeBridge({ history_diff_generated: reply });
    render(<CodeDiffDialog generationId="g1" open onClose={() => undefined} />);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Loading diff…')).toBeInTheDocument();
    expect(await within(dialog).findByText(text)).toBeInTheDocument();
    expect(dialog.querySelectorAll('p')).toHaveLength(1);
  });

  it('asks again at every opening and closes through onClose', async () => {
    const bridge = installFakeBridge({ history_diff_generated: { files: {} } });
    const onClose = vi.fn();
    const { rerender } = render(<CodeDiffDialog generationId="g1" open onClose={onClose} />);
    await screen.findByText('No differences found.');
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalledOnce();
    rerender(<CodeDiffDialog generationId="g1" open={false} onClose={onClose} />);
    rerender(<CodeDiffDialog generationId="g1" open onClose={onClose} />);
    await screen.findByText('No differences found.');
    expect(calls(bridge, 'history_diff_generated')).toHaveLength(2);
  });
});

describe('LogTailTerminal', () => {
  it('listens before it asks for the tail, writes each line trimmed, and stops when left', async () => {
    let listening = -1;
    const { bridge } = renderDetail({
      servers_log_tail: () => {
        listening = fake.listenerCount('log-tail-g1');
        return null;
      },
    });
    const fake = bridge;
    await openTab('Logs');
    await vi.waitFor(() =>
      expect(calls(bridge, 'servers_log_tail')).toEqual([{ generationId: 'g1', tailLines: 200 }]),
    );
    expect(listening).toBe(1);
    act(() => fake.emit('log-tail-g1', { lines: ['GET /api/orders 200  ', 'ready\t'] }));
    expect(terminals[0].written).toEqual(['GET /api/orders 200', 'ready']);

    await openTab('Overview');
    expect(fake.listenerCount('log-tail-g1')).toBe(0);
    expect(terminals[0].disposed).toBe(true);
    await openTab('Logs');
    await vi.waitFor(() => expect(calls(bridge, 'servers_log_tail')).toHaveLength(2));
    expect(fake.listenerCount('log-tail-g1')).toBe(1);
  });

  it('writes a failed tail as one error line', async () => {
    renderDetail({
      servers_log_tail: () => {
        throw JSON.stringify({ code: 'preview.not_found', reason: 'no server g1' });
      },
    });
    await openTab('Logs');
    await vi.waitFor(() => expect(terminals[0]?.written).toHaveLength(1));
    expect(terminals[0].written[0]).toMatch(/^\[error: Preview server not found — No server g1\. /);
    expectErrorInWords(terminals[0].written[0], 'preview.not_found');
  });
});
