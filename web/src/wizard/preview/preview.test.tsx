import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { toast } from '../../ui/toast';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ServersStore } from '../../app/stores/servers';
import { OnlinePill } from '../../servers/OnlinePill';
import { installFakeBridge } from '../../test/fakeBridge';
import { PreviewPanel, type PreviewPanelProps } from './PreviewPanel';
import { createWizardStore, type WizardStore } from '../wizardState';
import { PreviewConflict, PreviewStep, usePreviewServer } from './PreviewStep';
import { createPreviewServer, type PreviewInputs } from './previewServer';

// GraphiQL itself is not for jsdom.
vi.mock('../../docs/GraphqlDocs', () => ({ default: () => <p>schema panel</p> }));
vi.mock('../../docs/SwaggerUiView', () => ({ SwaggerUiView: () => <p>swagger-ui</p> }));
vi.mock('../../ui/toast', () => ({ toast: { success: vi.fn(), error: vi.fn(), info: vi.fn() } }));

type Replies = Parameters<typeof installFakeBridge>[0];
const commands = (bridge: { calls: { cmd: string; args?: unknown }[] }, cmd: string) =>
  bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

// The wizard page's own store, holding the preview state.
function pageWith(generationId: string | null, wanted: PreviewInputs = inputs()) {
  const store = createWizardStore();
  store.setState({ previewGenerationId: generationId });
  return { store, preview: createPreviewServer(store, () => wanted) };
}

const inputs = (overrides: Partial<PreviewInputs> = {}): PreviewInputs => ({
  apiName: 'orders',
  apiType: 'rest',
  requireConnection: () => true,
  conflictInputs: {
    db_kind: 'postgres',
    db_host: 'h',
    db_name: 'd',
    tables: ['public.orders'],
    api_type: 'rest',
  },
  displayName: 'orders (REST)',
  dbConfig: { database_type: 'postgres', host: 'h', password: 'pw' },
  ...overrides,
});

beforeEach(() => {
  vi.spyOn(window, 'open').mockImplementation(() => null);
  ServersStore.setState({ servers: [], lastError: null });
});

describe('preview server sequences', () => {
  const started = (replies: Replies = {}) =>
    installFakeBridge({
      servers_find_conflict: { match: 'none' },
      servers_start: { port: 8101, generation_id: 'g2' },
      servers_list: {
        servers: [
          { generation_id: 'g2', server_key: 'g2', port: 8101, lan_ip: null, public_port: 8101 },
        ],
      },
      ...replies,
    });

  it('checks for a conflict, starts with the page inputs and takes the answer', async () => {
    const bridge = started();
    const { store: previewStore, preview } = pageWith('g1');
    await preview.start();
    expect(commands(bridge, 'servers_find_conflict')).toEqual([
      { inputs: inputs().conflictInputs },
    ]);
    expect(commands(bridge, 'servers_start')).toEqual([
      {
        tableName: 'orders',
        apiType: 'rest',
        dbConfig: inputs().dbConfig,
        generationId: 'g1',
        displayName: 'orders (REST)',
      },
    ]);
    expect(previewStore.getState()).toMatchObject({
      previewRunning: true,
      serverPort: 8101,
      publicPort: 8101,
      previewGenerationId: 'g2',
    });
    expect(toast.success).toHaveBeenCalledWith('Server started on port 8101');
  });

  it('starts nothing without the connection, and a failing check does not stop the start', async () => {
    const bridge = started({ servers_find_conflict: () => Promise.reject('ipc channel closed') });
    await pageWith(null, inputs({ requireConnection: () => false })).preview.start();
    expect(bridge.calls).toEqual([]);
    await pageWith(null).preview.start();
    expect(commands(bridge, 'servers_start')).toHaveLength(1);
  });

  it('opens a running server on "open" without starting one', async () => {
    const bridge = started({
      servers_find_conflict: { match: 'silent_attach', port: 8200, generation_id: 'g9' },
    });
    const { store: previewStore, preview } = pageWith('g1');
    await preview.start();
    expect(previewStore.getState().serverConflict?.match).toBe('silent_attach');
    await preview.answerConflict('open');
    expect(window.open).toHaveBeenCalledWith('http://127.0.0.1:8200', '_blank', 'noopener');
    expect(previewStore.getState()).toMatchObject({
      previewRunning: true,
      serverPort: 8200,
      serverConflict: null,
    });
    expect(commands(bridge, 'servers_start')).toEqual([]);
  });

  it('stops the other server and starts without a second check on "stop_and_regenerate"', async () => {
    const bridge = started({ servers_find_conflict: { match: 'drift', generation_id: 'g9' } });
    const { preview } = pageWith('g1');
    await preview.start();
    await preview.answerConflict('stop_and_regenerate');
    expect(commands(bridge, 'servers_stop')).toEqual([{ generationId: 'g9' }]);
    expect(commands(bridge, 'servers_find_conflict')).toHaveLength(1);
    expect(commands(bridge, 'servers_start')).toHaveLength(1);
    await preview.answerConflict('open');
    expect(window.open).not.toHaveBeenCalled();
  });

  it('stops a conflicting server started without a generation by its key', async () => {
    const bridge = started({
      servers_find_conflict: { match: 'drift', generation_id: '', server_key: 'orders_rest' },
    });
    const { preview } = pageWith('g1');
    await preview.start();
    await preview.answerConflict('stop_and_regenerate');
    expect(commands(bridge, 'servers_stop')).toEqual([{ serverKey: 'orders_rest' }]);
    expect(commands(bridge, 'servers_start')).toHaveLength(1);
  });

  it('stops by generation id, else by the server key, and keeps the state when that fails', async () => {
    const bridge = started();
    const { store: byKeyStore, preview: byKey } = pageWith(null);
    byKeyStore.setState({
      previewRunning: true,
      serverPort: 8101,
      exposureMode: 'lan',
      lanIp: '127.0.0.2',
      publicPort: 8101,
    });
    await byKey.stop();
    expect(commands(bridge, 'servers_stop')).toEqual([{ serverKey: 'orders_rest' }]);
    expect(byKeyStore.getState()).toMatchObject({
      previewRunning: false,
      serverPort: null,
      exposureMode: 'local',
      lanIp: null,
    });
    expect(toast.info).toHaveBeenCalledWith('Server stopped');

    installFakeBridge({ servers_stop: () => Promise.reject('{"code":"sidecar.exited"}') });
    const { store: failingStore, preview: failing } = pageWith('g1');
    failingStore.setState({ previewRunning: true, serverPort: 8101 });
    await failing.stop();
    expect(failingStore.getState()).toMatchObject({ previewRunning: true, serverPort: 8101 });
    expect(toast.error).toHaveBeenCalled();
  });

  it('follows a listed server by generation id or key and ignores its absence', () => {
    const { store: previewStore, preview } = pageWith(null);
    preview.sync([{ server_key: 'items_rest', port: 1 }]);
    expect(previewStore.getState().previewRunning).toBe(false);
    preview.sync([
      {
        server_key: 'orders_rest',
        generation_id: 'g5',
        port: 8300,
        exposure_mode: 'lan',
        lan_ip: '127.0.0.2',
        public_port: 8300,
      },
    ]);
    expect(previewStore.getState()).toMatchObject({
      previewRunning: true,
      serverPort: 8300,
      previewGenerationId: 'g5',
      exposureMode: 'lan',
      lanIp: '127.0.0.2',
    });
    preview.sync([]);
    expect(previewStore.getState().previewRunning).toBe(true);
  });
});

const panelProps = (overrides: Partial<PreviewPanelProps> = {}): PreviewPanelProps => ({
  isCloud: false,
  apiType: 'rest',
  apiLabel: 'orders (REST)',
  generationId: 'g1',
  docTableName: 'orders',
  serverRunning: false,
  serverPort: null,
  publicPort: null,
  exposureMode: 'local',
  lanIp: null,
  connectionStatus: 'success',
  bundleName: 'orders',
  dbConfig: {},
  onStartServer: vi.fn(),
  onStopServer: vi.fn(),
  onExposureChange: vi.fn(),
  ...overrides,
});

describe('PreviewPanel', () => {
  it('says when a running server has no key to verify tokens with, and names the settings', () => {
    installFakeBridge({});
    const props = panelProps({ serverRunning: true, serverPort: 8101 });
    const cases: [Record<string, unknown>, boolean][] = [
      [{ server_key: 'g1', no_verification_key: true }, true],
      [{ server_key: 'g1', no_verification_key: false }, false],
      [{ server_key: 'other', no_verification_key: true }, false],
    ];
    for (const [entry, shown] of cases) {
      ServersStore.setState({ servers: [entry] });
      const { unmount } = render(<PreviewPanel {...props} />);
      const notice = screen.queryByTestId('no-verification-key');
      if (shown) expect(notice).toHaveTextContent(/VELQUOR_JWKS_URL/);
      else expect(notice).toBeNull();
      unmount();
    }
    ServersStore.setState({ servers: [] });
  });

  it('enables Start only with a confirmed connection', async () => {
    installFakeBridge({});
    const props = panelProps({ connectionStatus: 'failed' });
    const { rerender } = render(<PreviewPanel {...props} />);
    const start = screen.getByRole('button', { name: 'Start preview server' });
    expect(start).toBeDisabled();
    const reason = 'Reconnect the database first — Start enables once the connection is confirmed.';
    expect(start.parentElement).toHaveAttribute('title', reason);
    expect(screen.getByTestId('start-blocked-reason')).toHaveTextContent(reason);
    rerender(<PreviewPanel {...props} connectionStatus="testing" />);
    expect(screen.queryByTestId('start-blocked-reason')).toBeNull();
    expect(screen.getByRole('button', { name: 'Validating connection…' })).toBeDisabled();
    rerender(<PreviewPanel {...props} connectionStatus="success" />);
    await userEvent.click(screen.getByRole('button', { name: 'Start preview server' }));
    expect(props.onStartServer).toHaveBeenCalled();
    expect(
      screen.getByText(
        'Start the preview server above to load interactive documentation and try endpoints.',
      ),
    ).toBeInTheDocument();
  });

  it('shows "your-lan-ip" and no copy until the LAN address is known, then the QR button', async () => {
    installFakeBridge({});
    const props = panelProps({
      serverRunning: true,
      serverPort: 8101,
      publicPort: 8101,
      exposureMode: 'lan',
      apiType: 'soap',
    });
    const { rerender } = render(<PreviewPanel {...props} />);
    expect(screen.getByText('http://your-lan-ip:8101')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Copy URL' })).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Scan QR' })).toBeNull();
    rerender(<PreviewPanel {...props} lanIp="127.0.0.2" />);
    expect(screen.getByText('http://127.0.0.2:8101')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Scan QR' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Copy URL' })).toBeEnabled();
    expect(screen.getByText('Online')).toBeInTheDocument();
    expect(await screen.findByText('Loading WSDL…')).toBeInTheDocument();
  });

  it('copies the address, and says so when the clipboard refuses it', async () => {
    installFakeBridge({});
    const writeText = vi
      .fn()
      .mockRejectedValueOnce(new DOMException('Write permission denied.', 'NotAllowedError'))
      .mockResolvedValueOnce(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<PreviewPanel {...panelProps({ serverRunning: true, serverPort: 8101 })} />);
    fireEvent.click(screen.getByRole('button', { name: 'Copy URL' }));
    await vi.waitFor(() =>
      expect(vi.mocked(toast.error)).toHaveBeenCalledWith('Copy failed', expect.anything()),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Copy URL' }));
    await vi.waitFor(() => expect(vi.mocked(toast.success)).toHaveBeenCalledWith('URL copied'));
    expect(writeText).toHaveBeenCalledWith('http://localhost:8101');
  });

  it('gives an MCP bundle documentation without a server', async () => {
    installFakeBridge({ fs_read_text_file: { content: '{"tools":[]}' } });
    const { rerender } = render(<PreviewPanel {...panelProps({ apiType: 'mcp' })} />);
    expect(
      screen.getByText('Generate an MCP bundle first to see client config.'),
    ).toBeInTheDocument();
    expect(screen.getByText('Generate the MCP bundle to view documentation.')).toBeInTheDocument();
    rerender(<PreviewPanel {...panelProps({ apiType: 'mcp', sourcePath: '/b' })} />);
    expect(await screen.findByText('No tools defined.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Start preview server' })).toBeNull();
  });

  it('shows GraphiQL of the running server beside the schema panel', async () => {
    installFakeBridge({});
    render(
      <PreviewPanel
        {...panelProps({ apiType: 'graphql', serverRunning: true, serverPort: 8101 })}
      />,
    );
    expect(await screen.findByTitle('GraphiQL')).toHaveAttribute(
      'src',
      'http://127.0.0.1:8101/graphql',
    );
    expect(screen.getByText('schema panel')).toBeInTheDocument();
  });
});

describe('OnlinePill', () => {
  it('keeps the last port while running and forgets it when stopped', () => {
    const { rerender } = render(<OnlinePill serverRunning serverPort={8101} />);
    expect(screen.getByText(':8101')).toBeInTheDocument();
    rerender(<OnlinePill serverRunning serverPort={null} />);
    expect(screen.getByText(':8101')).toBeInTheDocument();
    rerender(<OnlinePill serverRunning={false} serverPort={8101} />);
    expect(screen.getByText('Offline')).toBeInTheDocument();
    expect(screen.queryByText(':8101')).toBeNull();
    rerender(<OnlinePill serverRunning serverPort={null} />);
    expect(screen.queryByText(/^:/)).toBeNull();
  });
});

describe('the wizard preview step', () => {
  function Step({ store, draftName }: { store: WizardStore; draftName: string | null }) {
    const preview = usePreviewServer(store, draftName, () => undefined);
    return (
      <>
        <PreviewStep store={store} preview={preview} />
        <PreviewConflict store={store} preview={preview} />
      </>
    );
  }
  const generatedPage = () => {
    const store = createWizardStore();
    store.setState({
      selectedDb: 'postgres',
      dbConfig: {
        ...store.getState().dbConfig,
        host: '127.0.0.1',
        port: '5432',
        database: 'shop',
        username: 'app',
        password: 'pw',
      },
      selectedTables: ['public.orders'],
      selectedApiType: 'rest',
      connectionStatus: 'success',
      generated: true,
      result: { generation_id: 'g1', api_name: 'orders', source_path: '/data/g1/bundle' },
      previewGenerationId: 'g1',
    });
    return store;
  };

  it('starts the server of the generation with the page values and shows its docs', async () => {
    const bridge = installFakeBridge({
      servers_find_conflict: { match: 'none' },
      servers_start: { port: 8101, generation_id: 'g1' },
      servers_list: { servers: [] },
      servers_proxy_request: { status: 200, body: '{"openapi":"3.0.3"}' },
    });
    render(<Step store={generatedPage()} draftName="Untitled draft" />);
    expect(screen.getByText('orders (REST)')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Start preview server' }));
    expect(commands(bridge, 'servers_start')).toEqual([
      {
        tableName: 'orders',
        apiType: 'rest',
        dbConfig: expect.objectContaining({
          database_type: 'postgres',
          host: '127.0.0.1',
          password: 'pw',
        }),
        generationId: 'g1',
        displayName: 'orders (REST)',
      },
    ]);
    expect(screen.getByText('orders (REST) · :8101')).toBeInTheDocument();
    expect(screen.getByText('http://localhost:8101')).toBeInTheDocument();
    expect(await screen.findByText('swagger-ui')).toBeInTheDocument();
  });

  it('asks about a running server first and names the start after the draft', async () => {
    const bridge = installFakeBridge({
      servers_find_conflict: {
        match: 'different_inputs',
        display_name: 'Orders',
        port: 8200,
        generation_id: 'g0',
      },
      servers_start: { port: 8101, generation_id: 'g1' },
      servers_list: { servers: [] },
    });
    render(<Step store={generatedPage()} draftName="Shop orders" />);
    await userEvent.click(screen.getByRole('button', { name: 'Start preview server' }));
    await userEvent.click(screen.getByRole('button', { name: 'Stop it and regenerate' }));
    expect(commands(bridge, 'servers_stop')).toEqual([{ generationId: 'g0' }]);
    expect(commands(bridge, 'servers_start')).toEqual([
      expect.objectContaining({ displayName: 'Shop orders' }),
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('turns running when the list shows the generation started elsewhere', async () => {
    installFakeBridge({ servers_list: { servers: [] } });
    const store = generatedPage();
    render(<Step store={store} draftName={null} />);
    act(() => {
      ServersStore.setState({
        servers: [{ generation_id: 'g1', server_key: 'g1', port: 8300, exposure_mode: 'local' }],
      });
    });
    expect(store.getState()).toMatchObject({ previewRunning: true, serverPort: 8300 });
    expect(screen.getByRole('button', { name: 'Stop' })).toBeInTheDocument();
  });
});
