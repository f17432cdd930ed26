import { act, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { MemoryRouter, useLocation } from 'react-router-dom';
import { toast } from '../ui/toast';
import { describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import DravinWizard from './DravinWizard';

vi.mock('../ui/toast', () => import('../test/toastMock'));

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const user = userEvent.setup({ delay: null });
const PASSWORD = 'pw-Secret-91';

// A drafts store in memory behind the drafts commands.
function bridgeWithDrafts() {
  const drafts = new Map<string, Record<string, unknown>>();
  return installFakeBridge({
    drafts_list: () => ({ drafts: [...drafts.values()] }),
    drafts_save: (args: unknown) => {
      const payload = (args as { payload: Record<string, unknown> }).payload;
      const saved = { ...drafts.get(payload.draft_id as string), ...payload, updated_at: 1 };
      drafts.set(payload.draft_id as string, saved);
      return saved;
    },
    drafts_sync_all: { ok: false, reason: 'signed_out' },
    db_validate: { latencyMs: 3, method: 'direct', sslModeUsed: 'require' },
    db_connect: {},
    db_schemas: { schemas: ['public', 'sales'] },
    schema_cache_get: { hit: false },
    db_tables: { tables: [] },
  });
}

function Address() {
  return <output data-testid="address">{useLocation().search}</output>;
}
const search = () => screen.getByTestId('address').textContent ?? '';
const renderAt = (path: string) =>
  render(
    <MemoryRouter initialEntries={[path]} future={future}>
      <DravinWizard />
      <Address />
    </MemoryRouter>,
  );

describe('the wizard and its draft', () => {
  it('creates a draft at the first engine choice, saves it without the password and resumes it', async () => {
    const bridge = bridgeWithDrafts();
    const first = renderAt('/dravin');
    await user.click(screen.getByRole('button', { name: /PostgreSQL/ }));
    await vi.waitFor(() => expect(search()).toMatch(/^\?draftId=[0-9a-f-]{36}$/));
    const draftId = new URLSearchParams(search()).get('draftId');
    expect(bridge.calls.find((c) => c.cmd === 'drafts_save')?.args).toMatchObject({
      payload: { draft_id: draftId, state: { selectedDb: 'postgres' }, revision: 1, last_step: 0 },
    });

    await user.click(screen.getByTestId('wizard-next'));
    await user.type(screen.getByLabelText('Host / Endpoint'), 'db.local');
    await user.type(screen.getByLabelText('Password'), PASSWORD);
    await user.click(screen.getByRole('button', { name: 'Validate Connection' }));
    await screen.findByText('Connection successful');
    await user.click(screen.getByRole('checkbox', { name: 'sales' }));
    const saves = () => bridge.calls.filter((c) => c.cmd === 'drafts_save');
    await vi.waitFor(
      () =>
        expect(saves().at(-1)?.args).toMatchObject({
          payload: {
            last_step: 1,
            state: {
              dbConfig: { host: 'db.local', port: '5432' },
              selectedSchemas: ['public', 'sales'],
            },
          },
        }),
      { timeout: 4000 },
    );
    expect(JSON.stringify(bridge.calls.filter((c) => c.cmd.startsWith('drafts_')))).not.toContain(
      PASSWORD,
    );
    first.unmount();

    renderAt(`/dravin?draftId=${draftId}`);
    expect(await screen.findByText('Reconnect to continue')).toBeInTheDocument();
    expect(screen.getByText('db.local:5432')).toBeInTheDocument();
    expect(screen.getByLabelText('Password')).toHaveValue('');
    await user.click(screen.getByRole('button', { name: 'Reconnect database' }));
    const field = await screen.findByPlaceholderText('Enter database password');
    expect(field).toHaveAttribute('data-support-redact');
    await user.type(field, `${PASSWORD}{Enter}`);
    await vi.waitFor(() => expect(vi.mocked(toast.success)).toHaveBeenCalledWith('Resumed · 3ms'));
    expect(bridge.calls.filter((c) => c.cmd === 'db_validate').at(-1)?.args).toMatchObject({
      connectionParams: { host: 'db.local', password: PASSWORD },
    });
    // The draft's schemas stay as they were stored.
    expect(screen.getByTestId('schema-count')).toHaveTextContent('2 discovered, 2 selected');
    await act(async () => undefined);
    // Two saves wait out the autosave debounce.
  }, 20_000);
});
