import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import { McpClientConfigCard } from './McpClientConfigCard';
import { McpInspector } from './McpInspector';
import { SnippetCopyBlock } from './SnippetCopyBlock';
import { expectErrorInWords } from '../../test/errorWords';

const props = { bundleDir: '/data/generated/g1/shop', bundleName: 'shop', dbPassword: 'pw' };

function bundleBridge(answers: Record<string, unknown>) {
  return installFakeBridge({
    mcp_preview_start: { preview_id: 'p1', pid: 42 },
    mcp_preview_send: (args: unknown) => {
      const { message } = args as { message: { method: string } };
      return answers[message.method] ?? { response: null };
    },
    mcp_preview_stop: null,
  });
}

const tools = (...names: string[]) => ({
  response: { result: { tools: names.map((name) => ({ name, description: `d ${name}` })) } },
});

describe('McpInspector', () => {
  it.each([
    [['list_rows'], '1 tool'],
    [['list_rows', 'get_row'], '2 tools'],
  ])('starts on first display, shakes hands and lists %j', async (names, count) => {
    const done = vi.fn();
    const bridge = bundleBridge({
      initialize: { response: { result: {} } },
      'tools/list': tools(...names),
    });
    render(<McpInspector {...props} onTestCompleted={done} />);
    expect(await screen.findByText(count)).toBeInTheDocument();
    expect(screen.getByText('Running · pid 42')).toBeInTheDocument();
    expect(bridge.calls.map((c) => c.cmd)).toEqual([
      'mcp_preview_start',
      'mcp_preview_send',
      'mcp_preview_send',
      'mcp_preview_send',
    ]);
    expect(bridge.calls[0].args).toEqual({ ...props, role: undefined });
    expect(bridge.calls[1].args).toMatchObject({
      message: { id: 1, method: 'initialize', params: { protocolVersion: '2024-11-05' } },
    });
    expect(done).toHaveBeenCalledWith({ status: 'success', apiType: 'mcp' });

    fireEvent.click(screen.getByRole('button', { name: /Stop Server/ }));
    expect(await screen.findByText('Stopped')).toBeInTheDocument();
    expect(screen.getByText(names[0])).toBeInTheDocument(); // the list stays after a stop
  });

  it('starts one bundle under a double mount and stops it when the card goes', async () => {
    let started = 0;
    const bridge = installFakeBridge({
      mcp_preview_start: () => ({ preview_id: `p${++started}` }),
      mcp_preview_send: (args: unknown) =>
        (args as { message: { method: string } }).message.method === 'tools/list'
          ? tools('list_rows')
          : { response: {} },
      mcp_preview_stop: null,
    });
    const { unmount } = render(
      <StrictMode>
        <McpInspector {...props} />
      </StrictMode>,
    );
    expect(await screen.findByText('1 tool')).toBeInTheDocument();
    unmount();
    await waitFor(() =>
      expect(bridge.calls.filter((c) => c.cmd === 'mcp_preview_stop')).toHaveLength(1),
    );
    expect(bridge.calls.filter((c) => c.cmd.startsWith('mcp_preview_s'))).toEqual([
      expect.objectContaining({ cmd: 'mcp_preview_start' }),
      ...Array(3).fill(expect.objectContaining({ cmd: 'mcp_preview_send' })),
      { cmd: 'mcp_preview_stop', args: { previewId: 'p1' } },
    ]);
  });

  it('shows a running bundle without tools', async () => {
    bundleBridge({ initialize: { response: {} }, 'tools/list': { response: { result: {} } } });
    render(<McpInspector {...props} />);
    expect(
      await screen.findByText('No tools registered (likely a locked-table-only bundle).'),
    ).toBeInTheDocument();
  });

  it('stops the started bundle when the handshake fails', async () => {
    const done = vi.fn();
    const bridge = bundleBridge({ initialize: { error: 'the bundle exited with code 1' } });
    render(<McpInspector {...props} onTestCompleted={done} />);
    expect(await screen.findByText('Inspector failed to start')).toBeInTheDocument();
    expect(screen.getByText('the bundle exited with code 1')).toBeInTheDocument();
    expect(screen.getByText('Error')).toBeInTheDocument();
    await waitFor(() =>
      expect(bridge.calls.at(-1)).toEqual({ cmd: 'mcp_preview_stop', args: { previewId: 'p1' } }),
    );
    expect(done).toHaveBeenCalledWith({ status: 'error', apiType: 'mcp' });
  });
});

describe('McpClientConfigCard', () => {
  it('asks again when the password changes and drops an answer to an older question', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const bridge = installFakeBridge({
      mcp_client_config: () => new Promise((resolve) => pending.push(resolve)),
    });
    const db = { host: 'h', port: '5432', user: 'u', database: 'd', password: 'one' };
    const view = render(<McpClientConfigCard bundleDir="/b" bundleName="shop" dbConfig={db} />);
    expect(screen.getByText('Generating config…')).toBeInTheDocument();
    view.rerender(
      <McpClientConfigCard
        bundleDir="/b"
        bundleName="shop"
        dbConfig={{ ...db, password: 'two' }}
      />,
    );
    await waitFor(() => expect(pending).toHaveLength(2));
    expect(bridge.calls[1].args).toEqual({
      bundleDir: '/b',
      bundleName: 'shop',
      dbConfig: { ...db, password: 'two' },
    });
    await act(async () => pending[0]({ snippet: 'old', python_executable: '/usr/bin/python3' }));
    expect(screen.getByText('Generating config…')).toBeInTheDocument();
    await act(async () =>
      pending[1]({ snippet: '{"new": 1}', python_executable: '/usr/bin/python3' }),
    );
    expect(screen.getByText('{"new": 1}').closest('[data-support-redact]')).not.toBeNull();
    expect(screen.getByText('/usr/bin/python3')).toBeInTheDocument();
  });

  it('shows a failure until the inputs change', async () => {
    installFakeBridge({
      mcp_client_config: () => {
        throw '{"code":"fs.forbidden","reason":"/x is not a bundle folder"}';
      },
    });
    render(<McpClientConfigCard bundleDir="/x" bundleName="shop" />);
    expect(await screen.findByText("Couldn't generate config")).toBeInTheDocument();
    expectErrorInWords(
      screen.getByText(/Folder is outside the bundles/).textContent,
      'fs.forbidden',
      '/x is not a bundle folder.',
    );
  });
});

describe('SnippetCopyBlock', () => {
  afterEach(() => vi.useRealTimers());

  it('says "Copied" for 1500 ms after a copy', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<SnippetCopyBlock code="abc" />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy' })));
    expect(writeText).toHaveBeenCalledWith('abc');
    expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1499));
    expect(screen.getByRole('button', { name: 'Copied' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Copy' })).toBeInTheDocument();
  });
});
