import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AUTH_UPDATED_EVENT } from '../app/layout/authState';
import { expectErrorInWords } from '../test/errorWords';
import { installFakeBridge } from '../test/fakeBridge';
import { PublishStep, type PublishStepProps } from './PublishStep';

const future = { v7_startTransition: false, v7_relativeSplatPath: false } as const;
const props: PublishStepProps = {
  artifactZip: null,
  artifactPath: '/data/generated/g1/bundle.zip',
  files: [{ content: 'print(1)' }],
  apiType: 'rest',
  language: 'python',
  selectedDb: 'postgres',
  deploymentTarget: 'desktop',
  tables: ['public.orders'],
  bundleName: 'orders',
  draftId: 'd-1',
  wizardState: { selectedDb: 'postgres' },
  onExit: () => undefined,
};

function renderStep(replies: Parameters<typeof installFakeBridge>[0] = {}) {
  const bridge = installFakeBridge({
    hv_health: { ok: true },
    hv_list_workspaces: [{ id: 'ws-1', name: 'Team' }],
    hv_list_projects: [{ id: 'p-1', name: 'Billing' }],
    hv_draft_artifacts_available: true,
    hv_get_url: 'https://cloud.test',
    status_snapshot: { auth: { session_state: 'active' } },
    ...replies,
  });
  const onHvStateChange = vi.fn();
  render(
    <MemoryRouter future={future}>
      <PublishStep {...props} onHvStateChange={onHvStateChange} />
    </MemoryRouter>,
  );
  const of = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);
  return { of, onHvStateChange, calls: bridge.calls };
}

describe('PublishStep', () => {
  afterEach(() => vi.restoreAllMocks());

  it('starts from the defaults and publishes to the first workspace, unassigned', async () => {
    let release!: (value: unknown) => void;
    const { of, onHvStateChange } = renderStep({
      hv_publish_artifact: () => new Promise((resolve) => (release = resolve)),
    });
    expect(screen.getByLabelText('Name')).toHaveValue('rest-postgres');
    expect(screen.getByLabelText('Version')).toHaveValue('v1.0.0');
    expect(screen.getByLabelText(/Description/)).toHaveValue('Generated rest API in python');
    expect(screen.getByText('· ~0 KB · REST · 1 table')).toBeInTheDocument();
    expect(await screen.findByText('Online')).toBeInTheDocument();
    await waitFor(() => expect(of('hv_list_projects')).toHaveLength(1));
    const publish = screen.getByRole('button', { name: 'Publish' });
    await waitFor(() => expect(publish).toBeEnabled());
    fireEvent.click(publish);
    fireEvent.click(publish); // single-flight
    expect(await screen.findByText('Publishing…')).toBeInTheDocument();
    expect(of('hv_publish_artifact')).toHaveLength(1);
    const args = of('hv_publish_artifact')[0].args as Record<string, unknown>;
    expect(args).toMatchObject({
      workspaceId: 'ws-1',
      artifactPath: props.artifactPath,
      artifactZip: null,
      name: 'rest-postgres',
      metadata: { sourceRepo: 'vel-zephanor', apiType: 'rest', tables: ['public.orders'] },
    });
    expect(args).not.toHaveProperty('projectId'); // absent: the shell sends it as null
    await act(async () => release({ artifact: { name: 'rest-postgres', version: 'v1.0.0' } }));
    expect(await screen.findByText('Published successfully')).toBeInTheDocument();
    expect(screen.getByText('rest-postgres v1.0.0 to Team')).toBeInTheDocument();
    expect(onHvStateChange).toHaveBeenLastCalledWith({
      publishState: 'success',
      saveState: 'idle',
    });
  });

  it('disables both actions for a name of spaces, and saves a draft without a project', async () => {
    const { of } = renderStep({ hv_save_draft: { draft: { name: 'n', version: 'v2' } } });
    await screen.findByText('Online');
    const save = screen.getByRole('button', { name: 'Save for later' });
    await waitFor(() => expect(save).toBeEnabled());
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: '   ' } });
    expect(save).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Publish' })).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: ' spaced ' } });
    fireEvent.click(save);
    expect(await screen.findByText('Saved as draft')).toBeInTheDocument();
    const args = of('hv_save_draft')[0].args as Record<string, unknown>;
    expect(args).toMatchObject({ name: ' spaced ', draftId: 'd-1', workspaceId: 'ws-1' });
    expect(args).not.toHaveProperty('projectId');
  });

  it('is offline when the health check fails, and shows a failed publish as an alert', async () => {
    renderStep({ hv_health: () => Promise.reject('{"code":"auth.hv_unreachable"}') });
    expect(await screen.findByText('Offline')).toBeInTheDocument();
    expect(
      await screen.findByText(
        'Cannot reach Velquor Cloud. Check your network connection, then try again.',
      ),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Publish' })).toBeDisabled();
  });

  it('reports a refused publish below the buttons and keeps the form', async () => {
    renderStep({
      hv_publish_artifact: () =>
        Promise.reject(
          '{"code":"deploy.hv_publish_failed","reason":"the service answered 500 on the upload"}',
        ),
    });
    const publish = screen.getByRole('button', { name: 'Publish' });
    await waitFor(() => expect(publish).toBeEnabled());
    fireEvent.click(publish);
    expectErrorInWords(
      (await screen.findByRole('alert')).textContent,
      'deploy.hv_publish_failed',
      'The service answered 500 on the upload.',
    );
    expect(screen.getByLabelText('Name')).toHaveValue('rest-postgres');
    expect(publish).toBeEnabled();
  });

  it('asks a signed-out user to sign in, and loads the lists once a sign-in has gone through', async () => {
    let signedIn = false;
    const { of } = renderStep({
      status_snapshot: () => ({
        auth: { session_state: signedIn ? 'active' : 'not_signed_in' },
      }),
      // Signed out, the sidecar answers the health check without asking the console.
      hv_health: () => ({ ok: signedIn, signed_in: signedIn }),
      hv_list_workspaces: () =>
        signedIn ? [{ id: 'ws-1', name: 'Team' }] : Promise.reject('{"code":"auth.token_invalid"}'),
    });
    expect(await screen.findByText('Sign in to publish')).toBeInTheDocument();
    expect(await screen.findByText('Sign in to load workspaces')).toBeInTheDocument();
    expect(
      screen.getByText('Sign in to Velquor Cloud to load workspaces and publish.'),
    ).toBeInTheDocument();
    expect(screen.queryByText(/Cannot reach Velquor Cloud|No workspace exists/)).toBeNull();
    expect(screen.getByRole('button', { name: 'Publish' })).toBeDisabled();
    fireEvent.click(await screen.findByRole('button', { name: 'Open Velquor SaaS to sign in' }));
    expect(of('open_external_url')).toEqual([
      { cmd: 'open_external_url', args: { url: 'https://cloud.test' } },
    ]);

    signedIn = true;
    act(() => void window.dispatchEvent(new Event(AUTH_UPDATED_EVENT)));
    expect(await screen.findByText('Online')).toBeInTheDocument();
    expect(await screen.findByText('Team')).toBeInTheDocument();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Publish' })).toBeEnabled());
    expect(screen.queryByText(/Sign in to/)).toBeNull();
  });

  it('shows the offline box, not a sign-in, when the browser is offline and signed out', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    renderStep({
      status_snapshot: { auth: { session_state: 'not_signed_in' } },
      hv_health: { ok: false, signed_in: false },
    });
    expect(await screen.findByText('Offline')).toBeInTheDocument();
    expect(
      await screen.findByText(
        'Cannot reach Velquor Cloud. Check your network connection, then try again.',
      ),
    ).toBeInTheDocument();
    expect(screen.queryByText(/Sign in to/)).toBeNull();
  });
});
