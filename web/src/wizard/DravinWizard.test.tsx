import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter } from 'react-router-dom';
import { toast } from '../ui/toast';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { VisibleObserver } from '../test/visibleObserver';
import DravinWizard from './DravinWizard';
import { expectErrorInWords } from '../test/errorWords';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;

beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', VisibleObserver);
});

const TABLES = [
  { name: 'orders', schema: 'public', columns: [] },
  { name: 'users', schema: 'public', columns: [] },
];

const replies = (overrides = {}) => ({
  db_validate: {
    ok: true,
    latencyMs: 4.2,
    method: 'direct',
    serverInfo: 'PostgreSQL 15.4',
    sslModeUsed: 'require',
  },
  db_connect: { connected: true },
  db_schemas: { schemas: ['information_schema', 'public'] },
  schema_cache_get: { hit: false },
  db_tables: { tables: TABLES },
  db_row_counts: { counts: [{ schema: 'public', name: 'users', rowCount: 1234 }] },
  db_column_counts: { counts: [{ schema: 'public', name: 'users', columnCount: 3 }] },
  db_columns: {
    columns: [{ name: 'id', type: 'integer' }, { name: 'email', type: 'text' }, 'name'],
  },
  gen_generate: {
    generation_id: 'gen-1',
    bundle_size: 2048,
    artifact_path: '/x/a.zip',
    source_path: '/x/src',
  },
  gen_read_artifact_zip: { zip_base64: 'UEs=' },
  gen_save_artifact: { saved_path: '/home/u/Downloads/public.users-rest.zip' },
  hv_read_artifact_files: [],
  ...overrides,
});

async function renderWizard(overrides = {}) {
  const bridge = installFakeBridge(replies(overrides));
  render(
    <MemoryRouter initialEntries={['/dravin']} future={future}>
      <DravinWizard />
    </MemoryRouter>,
  );
  await act(async () => undefined);
  return bridge;
}

const next = () => screen.getByTestId('wizard-next');
const user = userEvent.setup({ delay: null });
const cmds = (bridge: { calls: { cmd: string }[] }) => bridge.calls.map((c) => c.cmd);

async function validate() {
  await user.click(screen.getByRole('button', { name: /PostgreSQL/ }));
  expect(next()).toBeEnabled();
  await user.click(next());
  expect(screen.getByLabelText('Port')).toHaveValue('5432');
  await user.type(screen.getByLabelText('Host / Endpoint'), 'db.local');
  await user.type(screen.getByLabelText('Password'), 'pw');
  await user.click(screen.getByRole('button', { name: 'Validate Connection' }));
}
async function connect() {
  await validate();
  await screen.findByText('Connection successful');
}

describe('DravinWizard', () => {
  it('goes from the engine to a generated REST API with the arguments of one table', async () => {
    const bridge = await renderWizard();
    expect(next()).toBeDisabled();
    await connect();
    expect(screen.getByTestId('validation')).toHaveTextContent('Method: directLatency: 4.2 ms');
    expect(screen.getByTestId('schema-count')).toHaveTextContent('2 discovered, 1 selected');
    expect(vi.mocked(toast.success)).toHaveBeenCalledWith('Connected · 4.2ms');
    expect(bridge.calls.find((c) => c.cmd === 'db_validate')?.args).toEqual({
      databaseType: 'postgres',
      connectionParams: {
        host: 'db.local',
        port: '5432',
        database: '',
        username: '',
        password: 'pw',
      },
    });

    await user.click(next());
    await screen.findByText('2 tables discovered in schema "public"');
    await user.click(screen.getByRole('checkbox', { name: 'public.users' }));
    const card = screen
      .getByRole('checkbox', { name: 'public.users' })
      .closest('[data-table]') as HTMLElement;
    await within(card).findByText('integer');
    await vi.waitFor(() => expect(within(card).getByText('1,234 rows')).toBeInTheDocument());
    expect(within(card).getByText('3 cols')).toBeInTheDocument();
    await user.click(within(card).getByRole('checkbox', { name: 'email' }));
    expect(within(card).getByText(/2 \/ 3 selected/)).toBeInTheDocument();

    await user.click(next()); // field mapping
    await user.click(next()); // API type
    expect(next()).toBeDisabled();
    expect(screen.queryByRole('radio', { name: 'MCP' })).not.toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: 'REST' }));
    await user.click(next()); // security
    await user.click(next()); // generate
    expect(screen.getByText('Generate REST API for public.users')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Generate Code' }));
    await screen.findByTestId('generation-result');
    expect(screen.getByTestId('generation-result')).toHaveTextContent('gen-1');
    expect(bridge.calls.find((c) => c.cmd === 'gen_generate')?.args).toEqual({
      apiType: 'rest',
      tableName: 'users',
      schema: 'public',
      selectedColumns: ['id', 'name'],
    });
    expect(next()).toHaveTextContent('Next: Preview');
    expect(next()).toBeEnabled();

    // Download writes the archive into the download folder, and the toast names that file
    await user.click(screen.getByRole('button', { name: 'Download' }));
    await vi.waitFor(() =>
      expect(toast.info).toHaveBeenCalledWith(
        'Download the artifact zip from your local filesystem: /home/u/Downloads/public.users-rest.zip',
      ),
    );
    expect(bridge.calls.find((c) => c.cmd === 'gen_save_artifact')?.args).toEqual({
      artifactPath: '/x/a.zip',
      fileName: 'public.users-rest.zip',
    });
  });

  it('shows a failed test in words and keeps step 1 closed', async () => {
    const bridge = await renderWizard({
      db_validate: () => {
        throw { code: 'db.auth_failed', reason: 'password authentication failed for user "ann"' };
      },
    });
    await validate();
    expectErrorInWords(
      (await screen.findByRole('alert')).textContent,
      'db.auth_failed',
      'Password authentication failed for user "ann".',
    );
    expect(vi.mocked(toast.error)).toHaveBeenCalledWith(
      'Authentication failed',
      expect.objectContaining({
        description:
          'Password authentication failed for user "ann". Check the username and password.',
      }),
    );
    expect(cmds(bridge)).not.toContain('db_connect');
    expect(next()).toBeDisabled();
  });

  it('clears generated output on an API type change, and Undo brings it back', async () => {
    await renderWizard();
    await connect();
    await user.click(next());
    await user.click(await screen.findByRole('checkbox', { name: 'public.users' }));
    for (let i = 0; i < 2; i++) await user.click(next());
    await user.click(screen.getByRole('radio', { name: 'REST' }));
    for (let i = 0; i < 2; i++) await user.click(next());
    await user.click(screen.getByRole('button', { name: 'Generate Code' }));
    await screen.findByTestId('generation-result');
    await user.click(screen.getByTitle('Go to API Type'));
    await user.click(screen.getByRole('radio', { name: 'GraphQL' }));
    expect(screen.getByRole('status')).toHaveTextContent(
      'Input changed — generated output cleared.',
    );
    await user.click(screen.getByTitle('Go to Generate'));
    expect(screen.getByText('Ready to Generate')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'Undo' }));
    expect(screen.getByTestId('generation-result')).toBeInTheDocument();
    await user.click(screen.getByTitle('Go to API Type'));
    expect(screen.getByRole('radio', { name: 'REST' })).toBeChecked();
  });

  it('previews a custom query, then generates from it after a one-row check', async () => {
    const preview = vi.fn((args: unknown) => ({
      columns: [{ name: 'id' }, 'total'],
      ...((args as { limit: number }).limit === 5
        ? { data: [{ id: 1, total: null }] }
        : { rows: [] }),
    }));
    const bridge = await renderWizard({ db_preview_query: preview });
    await connect();
    await user.click(next());
    await user.click(await screen.findByRole('tab', { name: 'Custom Query' }));
    await user.type(screen.getByLabelText('Custom query'), 'select id, total from orders');
    await user.click(screen.getByRole('button', { name: 'Run Preview' }));
    expect(await screen.findByText('2 columns · 1 sample rows')).toBeInTheDocument();
    expect(screen.getByRole('table')).toHaveTextContent('idtotal1—');
    for (let i = 0; i < 3; i++) await user.click(next());
    await user.click(screen.getByRole('radio', { name: 'GraphQL' }));
    for (let i = 0; i < 2; i++) await user.click(next());
    await user.click(screen.getByRole('button', { name: 'Generate Code' }));
    await screen.findByTestId('generation-result');
    expect(bridge.calls.filter((c) => c.cmd === 'db_preview_query').map((c) => c.args)).toEqual([
      { query: 'select id, total from orders', limit: 5 },
      { query: 'select id, total from orders', limit: 1 },
    ]);
    expect(bridge.calls.find((c) => c.cmd === 'gen_generate')?.args).toEqual({
      apiType: 'graphql',
      customQuery: 'select id, total from orders',
      selectedColumns: ['id', 'total'],
      endpointName: 'custom_query',
    });
  });

  it("clears the results of a failed preview, shows the database's reason and holds Next until a preview runs", async () => {
    let fail = false;
    await renderWizard({
      db_preview_query: () => {
        if (fail) throw { code: 'db.query_failed', reason: 'relation "nope" does not exist' };
        return { columns: ['id'], rows: [{ id: 1 }] };
      },
    });
    await connect();
    await user.click(next());
    await user.click(await screen.findByRole('tab', { name: 'Custom Query' }));
    const query = screen.getByLabelText('Custom query');
    await user.type(query, 'select id from orders');
    expect(next()).toBeDisabled();
    expect(screen.getByTestId('next-blocker')).toHaveTextContent('Run Preview');
    await user.click(screen.getByRole('button', { name: 'Run Preview' }));
    expect(await screen.findByText('1 columns · 1 sample rows')).toBeInTheDocument();
    expect(next()).toBeEnabled();

    fail = true;
    await user.type(query, ' join nope');
    expect(next()).toBeDisabled();
    await user.click(screen.getByRole('button', { name: 'Run Preview' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(/relation "nope" does not exist/i);
    expect(screen.queryByRole('table')).toBeNull();
    expect(next()).toBeDisabled();
  });
});
