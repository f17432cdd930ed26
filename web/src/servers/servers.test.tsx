import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { toast } from '../ui/toast';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ServersStore, type ServerEntry } from '../app/stores/servers';
import { installFakeBridge } from '../test/fakeBridge';
import { ExposureToggle } from './ExposureToggle';
import { LAN_ACK_KEY } from './lanConsent';
import { LanQrPopover } from './LanQrPopover';
import RunningServersPage from './RunningServersPage';
import { RunningServersPill } from './RunningServersPill';
import { ServerConflictDialog } from './ServerConflictDialog';

vi.mock('../ui/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), info: vi.fn() } }));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
type Replies = Parameters<typeof installFakeBridge>[0];
const settle = () => act(async () => undefined);
const commands = (bridge: { calls: { cmd: string; args?: unknown }[] }, cmd: string) =>
  bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

function withServers(servers: ServerEntry[], replies: Replies = {}) {
  ServersStore.setState({ servers, lastError: null });
  return installFakeBridge({
    servers_list: () => ({ servers: ServersStore.getState().servers }),
    ...replies,
  });
}

const RUNNING: ServerEntry = {
  generation_id: 'g1',
  server_key: 'g1',
  display_name: 'Orders API',
  status: 'running',
  port: 8101,
  pid: 42,
  uptime_s: 3725,
  start_hash: 'aaa',
  current_hash: 'bbb',
  exposure_mode: 'lan',
  public_port: 8101,
  lan_ip: '127.0.0.2',
  log_path: '/logs/g1.log',
};
const STOPPED: ServerEntry = {
  server_key: 'items_graphql',
  display_name: '',
  status: 'stopped',
  port: 8102,
  uptime_s: 99,
};

beforeEach(() => {
  // The servers poll runs for the life of the page: on a fake interval it never fires into a
  // later test's bridge.
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  vi.spyOn(window, 'open').mockImplementation(() => null);
  localStorage.clear();
});
afterEach(() => {
  vi.useRealTimers();
  ServersStore.setState({ servers: [], lastError: null });
});

describe('RunningServersPill', () => {
  it('shows nothing without servers', () => {
    withServers([]);
    const { container } = render(<RunningServersPill />, { wrapper: MemoryRouter });
    expect(container).toBeEmptyDOMElement();
  });

  it('counts every entry, opens one and stops one by its row key', async () => {
    const bridge = withServers([RUNNING, STOPPED]);
    render(
      <MemoryRouter future={future}>
        <RunningServersPill />
      </MemoryRouter>,
    );
    await userEvent.click(await screen.findByRole('button', { name: '2 servers running' }));
    const list = screen.getByRole('dialog');
    expect(within(list).getByText('Port 8101')).toBeInTheDocument();
    expect(within(list).getByRole('link', { name: 'View all running servers →' })).toHaveAttribute(
      'href',
      '/servers',
    );
    await userEvent.click(within(list).getAllByRole('button', { name: 'Open' })[0]);
    expect(window.open).toHaveBeenCalledWith('http://127.0.0.1:8101', '_blank', 'noopener');
    const before = commands(bridge, 'servers_list').length;
    await userEvent.click(within(list).getAllByRole('button', { name: 'Stop' })[1]);
    expect(commands(bridge, 'servers_stop')).toEqual([{ generationId: 'items_graphql' }]);
    expect(commands(bridge, 'servers_list').length).toBeGreaterThan(before);
  });
  it('follows a renamed or added entry', () => {
    withServers([RUNNING]);
    render(<RunningServersPill />, { wrapper: MemoryRouter });
    act(() => ServersStore.setState({ servers: [{ ...RUNNING, uptime_s: 4000 }] }));
    expect(screen.getByRole('button', { name: '1 server running' })).toBeInTheDocument();
    act(() => ServersStore.setState({ servers: [RUNNING, STOPPED] }));
    expect(screen.getByRole('button', { name: '2 servers running' })).toBeInTheDocument();
  });
});

describe('RunningServersPage', () => {
  const history = {
    history_get: ({ genId }: { genId: string }) =>
      genId === 'g1'
        ? {
            generation_id: 'g1',
            generator_type: 'graphql',
            table_selections:
              '[{"table":"orders","columns":[{"name":"id","validation_rules":["primary_key"]},{"name":"total"},{"name":"note"}]}]',
            selected_columns: '{"orders":["id","total"]}',
            db_config_sanitized:
              '{"kind":"postgres","host":"127.0.0.1","port":5432,"database":"shop","username":"app"}',
            local_path: '/data/generated/g1',
            source: 'local',
          }
        : Promise.reject('ipc channel closed'),
  };
  const renderPage = (servers: ServerEntry[], replies: Replies = history) => {
    const bridge = withServers(servers, replies);
    render(
      <MemoryRouter future={future}>
        <RunningServersPage />
      </MemoryRouter>,
    );
    return bridge;
  };

  it('lists rows with their facts and counts only live ones as active', async () => {
    renderPage([RUNNING, STOPPED]);
    await settle();
    expect(screen.getByText('active').textContent).toBe('1 active');
    const [live, stopped] = screen.getAllByRole('button', { expanded: false });
    expect(within(live).getByText('Orders API')).toBeInTheDocument();
    expect(within(live).getByText('Drifted')).toBeInTheDocument();
    expect(within(live).getByText(':8101')).toBeInTheDocument();
    expect(within(live).getByText('up 1h 2m')).toBeInTheDocument();
    expect(within(stopped).getByText('items (GRAPHQL)')).toBeInTheDocument();
    expect(within(stopped).getByText('—')).toBeInTheDocument();
    expect(within(stopped).getByText('stopped')).toBeInTheDocument();
    expect(within(stopped).getByText('local')).toBeInTheDocument();
  });

  it('expands one row at a time with its generation, LAN address, drift and links', async () => {
    renderPage([RUNNING, STOPPED]);
    await userEvent.click(screen.getByRole('button', { name: /Orders API/ }));
    await settle();
    expect(screen.getByText(/API surfaces ·/).textContent).toBe(
      'API surfaces · 1 · 1 table · 2 columns',
    );
    expect(screen.getByText('2 cols of 3')).toBeInTheDocument();
    expect(screen.getByText('LAN:').textContent).toBe('LAN: http://127.0.0.2:8101');
    expect(screen.getByText('Code drifted since this server started.')).toBeInTheDocument();
    expect(screen.getByText('postgres · 127.0.0.1:5432/shop · user=app')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Docs' })).toHaveAttribute(
      'href',
      '/docs/graphql/orders',
    );
    expect(screen.getByRole('link', { name: 'Test' })).toHaveAttribute('href', '/graphql-tester');
    expect(screen.getByText('1h 2m')).toBeInTheDocument();
    const manifest = within(screen.getByTestId('artifact-manifest'));
    expect(manifest.getByTestId('generation-id')).toHaveTextContent('g1');
    expect(manifest.getByText('orders')).toBeInTheDocument();
    expect(manifest.getByText('GRAPHQL')).toBeInTheDocument();
    expect(manifest.getByText('…/generated/g1')).toBeInTheDocument();
    expect(manifest.getByText('Offline · no cloud bundle uploaded')).toBeInTheDocument();

    await userEvent.click(screen.getByRole('button', { name: /items \(GRAPHQL\)/ }));
    await settle();
    expect(screen.getAllByRole('button', { expanded: true })).toHaveLength(1);
    expect(
      screen.getByText(
        'Failed to load generation details: Details not yet recorded — generation row will appear after the next sync.',
      ),
    ).toBeInTheDocument();
    expect(screen.queryByRole('link', { name: 'Docs' })).toBeNull();
  });

  it('stops and restarts by row key, collapsing on stop', async () => {
    const bridge = renderPage([RUNNING]);
    await userEvent.click(screen.getByRole('button', { name: /Orders API/ }));
    await userEvent.click(screen.getByRole('button', { name: 'Restart' }));
    expect(commands(bridge, 'servers_restart')).toEqual([{ generationId: 'g1' }]);
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    expect(window.open).toHaveBeenCalledWith('http://127.0.0.1:8101', '_blank', 'noopener');
    await userEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(commands(bridge, 'servers_stop')).toEqual([{ generationId: 'g1' }]);
    expect(screen.queryByRole('button', { expanded: true })).toBeNull();
  });

  it('updates the rows and the open panel whose entries changed on a poll', async () => {
    renderPage([RUNNING, STOPPED]);
    await userEvent.click(screen.getByRole('button', { name: /Orders API/ }));
    await settle();
    act(() =>
      ServersStore.setState({
        servers: [
          { ...RUNNING, uptime_s: 3790 },
          { ...STOPPED, status: 'running', uptime_s: 5 },
        ],
      }),
    );
    expect(screen.getByText('active').textContent).toBe('2 active');
    const [open, started] = screen.getAllByRole('button', { name: /up / });
    expect(within(open).getByText('up 1h 3m')).toBeInTheDocument();
    expect(screen.getByText('1h 3m')).toBeInTheDocument();
    expect(within(started).getByText('up 5s')).toBeInTheDocument();
    expect(within(started).getByText(':8102')).toBeInTheDocument();
  });

  it('says so when nothing runs', () => {
    renderPage([]);
    expect(screen.getByText('No preview servers running.')).toBeInTheDocument();
  });
});

describe('ExposureToggle', () => {
  const renderToggle = (currentMode: 'local' | 'lan', replies: Replies) => {
    const bridge = installFakeBridge(replies);
    const onChange = vi.fn();
    render(
      <ExposureToggle
        serverKey="g1"
        upstreamPort={8101}
        currentMode={currentMode}
        onChange={onChange}
      />,
    );
    return { bridge, onChange };
  };
  const exposed = { servers_set_exposure: { mode: 'lan', public_port: 8101, lan_ip: '127.0.0.2' } };

  it('asks before the first LAN exposure; Cancel changes nothing', async () => {
    const { bridge, onChange } = renderToggle('local', exposed);
    await userEvent.click(screen.getByRole('radio', { name: 'Expose to LAN' }));
    expect(
      screen.getByRole('dialog', { name: 'Expose preview to your wifi?' }),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(bridge.calls).toEqual([]);
    expect(onChange).not.toHaveBeenCalled();
    expect(localStorage.getItem(LAN_ACK_KEY)).toBeNull();
    expect(screen.getByRole('radio', { name: 'Local only' })).toBeChecked();
  });

  it('says in the consent that write endpoints become reachable, when the API has them', async () => {
    const warning = /write endpoints become reachable/;
    for (const writes of [true, false]) {
      ServersStore.setState({ servers: [{ server_key: 'g1', writes }] });
      const { unmount } = render(
        <ExposureToggle
          serverKey="g1"
          upstreamPort={8101}
          currentMode="local"
          onChange={vi.fn()}
        />,
      );
      await userEvent.click(screen.getByRole('radio', { name: 'Expose to LAN' }));
      const dialog = screen.getByRole('dialog', { name: 'Expose preview to your wifi?' });
      if (writes) expect(dialog).toHaveTextContent(warning);
      else expect(dialog).not.toHaveTextContent(warning);
      unmount();
    }
    ServersStore.setState({ servers: [] });
  });

  it('exposes after consent and then never asks again', async () => {
    const { bridge, onChange } = renderToggle('local', exposed);
    await userEvent.click(screen.getByRole('radio', { name: 'Expose to LAN' }));
    await userEvent.click(screen.getByRole('button', { name: 'Expose to LAN' }));
    await settle();
    expect(localStorage.getItem(LAN_ACK_KEY)).toBe('ack');
    expect(commands(bridge, 'servers_set_exposure')).toEqual([
      { generationId: 'g1', upstreamPort: 8101, mode: 'lan' },
    ]);
    expect(onChange).toHaveBeenCalledWith('lan', 8101, '127.0.0.2');
    expect(toast.success).toHaveBeenCalledWith('Preview exposed to LAN');

    // The caller kept the mode "local"; a second pick of LAN goes straight to the shell.
    await userEvent.click(screen.getByRole('radio', { name: 'Expose to LAN' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(commands(bridge, 'servers_set_exposure')).toHaveLength(2);
  });

  it('sends nothing for the selected item and keeps the mode on failure', async () => {
    const { bridge, onChange } = renderToggle('lan', {
      servers_set_exposure: () => Promise.reject('registry missing entry'),
    });
    await userEvent.click(screen.getByRole('radio', { name: 'Expose to LAN' }));
    expect(bridge.calls).toEqual([]);
    await userEvent.click(screen.getByRole('radio', { name: 'Local only' }));
    await settle();
    expect(onChange).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith('Failed to change exposure', expect.anything());
    expect(screen.getByRole('radio', { name: 'Expose to LAN' })).toBeChecked();
  });
});

describe('LanQrPopover', () => {
  it('asks the shell once per URL and shows the placeholder until an answer', async () => {
    const bridge = installFakeBridge({
      qr_svg: ({ url }: { url: string }) => `<svg data-url="${url}"></svg>`,
    });
    const { rerender } = render(<LanQrPopover url="http://127.0.0.2:8101" />);
    const trigger = screen.getByRole('button', { name: 'Scan QR' });
    await userEvent.click(trigger);
    await settle();
    expect(document.querySelector('svg[data-url="http://127.0.0.2:8101"]')).not.toBeNull();
    await userEvent.click(trigger);
    await userEvent.click(trigger);
    expect(commands(bridge, 'qr_svg')).toEqual([{ url: 'http://127.0.0.2:8101' }]);
    await userEvent.click(trigger);
    rerender(<LanQrPopover url="http://127.0.0.2:9000" />);
    await userEvent.click(trigger);
    await userEvent.click(trigger);
    expect(commands(bridge, 'qr_svg')).toHaveLength(2);
  });

  it('logs a failure and keeps the placeholder', async () => {
    installFakeBridge({ qr_svg: () => Promise.reject('data too long') });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<LanQrPopover url="http://127.0.0.2:1" />);
    await userEvent.click(screen.getByRole('button', { name: 'Scan QR' }));
    await settle();
    expect(logged).toHaveBeenCalledWith('qr_svg failed', 'data too long');
    expect(screen.getByText('Rendering…')).toBeInTheDocument();
  });
});

describe('ServerConflictDialog', () => {
  it('renders nothing for "none"', () => {
    const { container } = render(
      <ServerConflictDialog result={{ match: 'none' }} onAction={vi.fn()} onClose={vi.fn()} />,
    );
    expect(container).toBeEmptyDOMElement();
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['silent_attach', 'Server already running', ['Cancel', 'Open running server']],
    [
      'drift',
      'Code customized since start',
      ['Cancel', 'Open running server', 'Stop & regenerate'],
    ],
    [
      'different_inputs',
      'A server is running with different inputs',
      ['Keep it and cancel', 'Stop it and regenerate'],
    ],
  ])('%s offers its choices', async (match, title, labels) => {
    const onAction = vi.fn();
    const onClose = vi.fn();
    render(
      <ServerConflictDialog
        result={{
          match,
          display_name: 'Orders',
          port: 8101,
          start_hash: 'abcdef123',
          current_hash: '987654fff',
        }}
        onAction={onAction}
        onClose={onClose}
      />,
    );
    const dialog = screen.getByRole('dialog', { name: title });
    expect(
      within(dialog)
        .getAllByRole('button')
        .map((b) => b.textContent)
        .filter((t) => t !== 'Close'),
    ).toEqual(labels);
    if (match === 'drift') expect(dialog.textContent).toContain('(hash abcdef → 987654)');
    await userEvent.click(within(dialog).getByRole('button', { name: labels[labels.length - 1] }));
    expect(onAction).toHaveBeenCalledWith(
      match === 'silent_attach' ? 'open' : 'stop_and_regenerate',
    );
    await userEvent.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
  });
});
