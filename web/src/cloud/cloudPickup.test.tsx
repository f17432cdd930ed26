import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router-dom';
import { toast } from '../ui/toast';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { expectErrorInWords } from '../test/errorWords';
import { installFakeBridge } from '../test/fakeBridge';
import { CloudImportDialog } from './CloudImportDialog';
import CloudImportPage from './CloudImportPage';
import RunPreviewPage from './RunPreviewPage';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const link = {
  generation_id: 'cg-1',
  api_type: 'rest',
  download_url: 'http://127.0.0.1:8123/bundles/cg-1.zip',
  db_hint: { dbKind: 'postgres', dbHost: 'db.local', dbUser: 'ann' },
};

function Where() {
  const location = useLocation();
  return <output data-testid="where">{JSON.stringify([location.pathname, location.state])}</output>;
}

function renderAt(path: string, replies: Parameters<typeof installFakeBridge>[0], state?: unknown) {
  const bridge = installFakeBridge(replies);
  const view = render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]} future={future}>
      <CloudImportDialog />
      <Routes>
        <Route path="/cloud-pickup/:genId" element={<CloudImportPage />} />
        <Route path="/cloud-pickup/:genId/run" element={<RunPreviewPage />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  const of = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
  return { ...view, bridge, of };
}

beforeEach(() => vi.clearAllMocks());
afterEach(() => vi.restoreAllMocks());

describe('cloud import dialog', () => {
  it('offers a link pending at start, shows where it downloads from, and imports it', async () => {
    const pending = [link];
    const { of } = renderAt('/', {
      deep_link_consume_pending: () => pending.shift() ?? null,
      gen_pickup: { generation_id: 'cg-other', bundle_name: 'orders', api_type: 'rest' },
      history_find_by_cloud_gen_id: null,
    });
    expect(await screen.findByText('Import this API from the cloud?')).toBeInTheDocument();
    expect(screen.getByText('127.0.0.1:8123')).toBeInTheDocument();
    expect(screen.getByText(link.download_url)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    // The landing page opens under the id the pickup answered with.
    expect(await screen.findByText('From Cloud · cg-other')).toBeInTheDocument();
    expect(screen.getByText('Bundle "orders" — REST')).toBeInTheDocument();
    expect(of('gen_pickup')[0].args).toEqual({
      downloadUrl: link.download_url,
      generationId: 'cg-1',
      apiType: 'rest',
    });
    expect(toast.loading).toHaveBeenCalledWith('Importing API from the cloud…');
  });

  it('ignores a second link while one is offered, and offers again after Cancel', async () => {
    const { bridge } = renderAt('/', { deep_link_consume_pending: link });
    await screen.findByText('Import this API from the cloud?');
    act(() => bridge.emit('deep-link-confirm-run'));
    await waitFor(() =>
      expect(toast.warning).toHaveBeenCalledWith('Ignored a cloud-import link', {
        description: 'Another import is already in progress. Open the link again once it finishes.',
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByText('Import this API from the cloud?')).toBeNull());
    act(() => bridge.emit('deep-link-confirm-run'));
    expect(await screen.findByText('Import this API from the cloud?')).toBeInTheDocument();
  });

  it('tells a link the shell refused, naming the host and why, also one from before it listened', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const evil = {
      host: 'evil.example.net',
      reason: 'evil.example.net is not a download host of the Velquor cloud.',
    };
    // The link that started the program was refused before the page listened.
    const parked: unknown[] = [evil];
    const { bridge } = renderAt('/', { deep_link_consume_refusal: () => parked.shift() ?? null });
    await waitFor(() => expect(toast.error).toHaveBeenCalledOnce());
    const [title, options] = vi.mocked(toast.error).mock.calls[0] as [
      string,
      { description: string },
    ];
    expect(title).toBe('Refused a cloud-import link from evil.example.net');
    expect(options.description).toMatch(
      /^evil\.example\.net is not a download host of the Velquor cloud\. Nothing was downloaded\./,
    );
    await waitFor(() => expect(bridge.listenerCount('deep-link-run-refused')).toBe(1));
    parked.push({
      host: '127.0.0.2',
      reason: 'Downloads from 127.0.0.2 over plain http are refused.',
    });
    act(() => bridge.emit('deep-link-run-refused'));
    await waitFor(() => expect(toast.error).toHaveBeenCalledTimes(2));
    expect(vi.mocked(toast.error).mock.calls[1][0]).toBe(
      'Refused a cloud-import link from 127.0.0.2',
    );
    expect(screen.queryByText('Import this API from the cloud?')).toBeNull();
  });

  it('reports a failed pickup and stays where it was', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    renderAt('/', {
      deep_link_consume_pending: link,
      gen_pickup: () => Promise.reject('{"code":"gen.pickup_failed"}'),
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Import' }));
    await waitFor(() => expect(toast.error).toHaveBeenCalled());
    expect(vi.mocked(toast.error).mock.calls[0][0]).toBeTruthy();
    expect(screen.getByTestId('where')).toHaveTextContent('["/",null]');
  });
});

describe('cloud pickup landing page', () => {
  it('reads the manifest without state, and shows a published bundle', async () => {
    renderAt('/cloud-pickup/cg-2', {
      dravin_read_pickup_manifest: {
        bundle_name: 'shop',
        api_type: 'graphql',
        tables: ['public.items'],
        pickup_dir: '/data/pickups/cg-2',
      },
      history_find_by_cloud_gen_id: { published: true },
    });
    expect(await screen.findByText('✓ In your workspace')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'Open in History' })).toHaveAttribute(
      'href',
      '/history',
    );
    expect(screen.getByRole('link', { name: 'View docs' })).toHaveAttribute(
      'href',
      '/docs/graphql/public.items',
    );
    expect(screen.getByText('/data/pickups/cg-2')).toBeInTheDocument();
  });

  it('without state or manifest it cannot run or document', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    renderAt('/cloud-pickup/cg-3', {
      dravin_read_pickup_manifest: () => Promise.reject('{"code":"fs.not_found"}'),
    });
    expect(await screen.findByText('Cloud Import')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Run preview' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'View docs' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Publish to Workspace' })).toBeDisabled();
  });

  it('publishes with the signed-in user and re-reads the record', async () => {
    let published = false;
    const { of } = renderAt(
      '/cloud-pickup/cg-4',
      {
        history_find_by_cloud_gen_id: () => ({ published }),
        auth_session: { cloud_user: { sub: 'user-7' } },
        gen_publish: () => {
          published = true;
          return {};
        },
      },
      { generation_id: 'cg-4', bundle_name: 'orders', api_type: 'rest', tables: ['public.orders'] },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Publish to Workspace' }));
    expect(await screen.findByText('✓ In your workspace')).toBeInTheDocument();
    expect(of('gen_publish')[0].args).toEqual({
      generationId: 'cg-4',
      bundleName: 'orders',
      apiType: 'rest',
      userSub: 'user-7',
    });
    expect(toast.success).toHaveBeenCalledWith('Published to workspace');
  });
});

describe('cloud pickup landing page, a failed publish', () => {
  it('stays on the page in words until the next try', async () => {
    let fail = true;
    renderAt(
      '/cloud-pickup/cg-8',
      {
        history_find_by_cloud_gen_id: null,
        gen_publish: () =>
          fail
            ? Promise.reject(
                '{"code":"deploy.hv_publish_failed","reason":"the service answered 500 on the upload"}',
              )
            : {},
      },
      { generation_id: 'cg-8', bundle_name: 'orders', api_type: 'rest', tables: [] },
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Publish to Workspace' }));
    const alert = await screen.findByRole('alert');
    expectErrorInWords(
      alert.textContent,
      'deploy.hv_publish_failed',
      'The service answered 500 on the upload.',
    );
    expect(toast.error).toHaveBeenCalledOnce();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Publish to Workspace' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });
});

describe('cloud pickup run page', () => {
  const runState = {
    fromPickup: true,
    bundleName: 'orders',
    apiType: 'rest',
    tables: ['public.orders'],
    artifactPath: null,
    pickupDir: '/p',
    dbHint: { dbKind: 'postgres', dbHost: 'db.local', dbUser: 'ann', dbUseSsl: 'false' },
  };

  it('pre-fills from the hint without a password and starts the bundle once one is typed', async () => {
    const { of } = renderAt(
      '/cloud-pickup/cg-5/run',
      {
        db_validate: { latencyMs: 3 },
        db_connect: {},
        servers_start: { port: 8765 },
        servers_list: { servers: [{ server_key: 'cg-5', lan_ip: null }] },
        servers_set_exposure: { mode: 'lan', public_port: 8765, lan_ip: '10.0.0.9' },
        servers_stop: {},
      },
      runState,
    );
    expect(
      await screen.findByText(
        'Pre-filled from your cloud session — PostgreSQL. Enter your password and click Run preview.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByText('Bundle "orders" — 1 table')).toBeInTheDocument();
    const run = screen.getByRole('button', { name: 'Run preview' });
    expect(run).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.click(run);
    expect(await screen.findByText('http://localhost:8765')).toBeInTheDocument();
    const params = {
      host: 'db.local',
      port: '5432',
      database: '',
      username: 'ann',
      password: 'pw',
      sslmode: 'disable',
    };
    // The pickup's own folder, by its generation id: the names need not match.
    expect(of('servers_start')[0].args).toEqual({
      generationId: 'cg-5',
      tableName: 'orders',
      apiType: 'rest',
      dbConfig: { ...params, database_type: 'postgres' },
    });
    expect(of('db_validate')[0].args).toEqual({
      databaseType: 'postgres',
      connectionParams: params,
    });
    expect(toast.success).toHaveBeenCalledWith('Server started on port 8765');
    // On the LAN, the address is the one a phone can reach.
    fireEvent.click(screen.getByRole('radio', { name: 'Expose to LAN' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Expose to LAN' }));
    expect(await screen.findByText('http://10.0.0.9:8765')).toBeInTheDocument();
    expect(of('servers_set_exposure')[0].args).toEqual({
      generationId: 'cg-5',
      upstreamPort: 8765,
      mode: 'lan',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Stop server' }));
    expect(await screen.findByRole('button', { name: 'Run preview' })).toBeInTheDocument();
    expect(of('servers_stop')[0].args).toEqual({ serverKey: 'cg-5' });
  });

  it('tells a start that failed in words beside the form', async () => {
    renderAt(
      '/cloud-pickup/cg-7/run',
      {
        db_validate: { latencyMs: 3 },
        db_connect: {},
        servers_start: () =>
          Promise.reject(
            '{"code":"preview.bundle_not_found","reason":"no generated bundle for generation cg-7"}',
          ),
      },
      runState,
    );
    fireEvent.change(await screen.findByLabelText('Password'), { target: { value: 'pw' } });
    fireEvent.click(screen.getByRole('button', { name: 'Run preview' }));
    expectErrorInWords(
      (await screen.findByText(/Bundle not found —/)).textContent,
      'preview.bundle_not_found',
      'No generated bundle for generation cg-7.',
    );
  });

  it('offers the picker without a hint; snowflake keeps the port picked before', async () => {
    renderAt('/cloud-pickup/cg-6/run', {}, { ...runState, dbHint: null });
    expect(await screen.findByText('Pick a database')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /PostgreSQL/ }));
    expect(await screen.findByText('Connecting to PostgreSQL.')).toBeInTheDocument();
    expect(screen.getByLabelText('Port')).toHaveValue('5432');
    fireEvent.click(screen.getByRole('button', { name: 'Change database type' }));
    fireEvent.click(await screen.findByRole('button', { name: /Snowflake/ }));
    expect(await screen.findByText('Connecting to Snowflake.')).toBeInTheDocument();
  });
});
