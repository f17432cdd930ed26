import { act, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';

// The poll lives for the page; each test loads the module afresh to get a new page's worth.
async function load() {
  vi.resetModules();
  return import('./servers');
}

let visibility: DocumentVisibilityState = 'visible';
const setVisibility = (state: DocumentVisibilityState) => {
  visibility = state;
  document.dispatchEvent(new Event('visibilitychange'));
};
const listCalls = (bridge: ReturnType<typeof installFakeBridge>) =>
  bridge.calls.filter((c) => c.cmd === 'servers_list').length;

// Listeners of an earlier test's module copy would otherwise stay on the shared document.
const documentListeners: [string, EventListenerOrEventListenerObject][] = [];

beforeEach(() => {
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  const add = document.addEventListener.bind(document);
  vi.spyOn(document, 'addEventListener').mockImplementation((type, listener, options) => {
    documentListeners.push([type, listener]);
    add(type, listener, options);
  });
});
afterEach(() => {
  for (const [type, listener] of documentListeners.splice(0)) {
    document.removeEventListener(type, listener);
  }
  vi.useRealTimers();
});

describe('ServersStore.refresh', () => {
  it('keeps the list on failure, records the error, and clears it on the next success', async () => {
    const { ServersStore } = await load();
    const reply: { value: unknown } = { value: { servers: [{ server_key: 'a', port: 1 }] } };
    installFakeBridge({ servers_list: () => reply.value });
    const { refresh } = ServersStore.getState();

    await refresh();
    expect(ServersStore.getState()).toMatchObject({
      servers: [{ server_key: 'a', port: 1 }],
      lastError: null,
    });

    for (const [failure, lastError] of [
      [
        Promise.reject('{"code":"preview.crashed","reason":"exit status 1"}'),
        'Preview server crashed — Exit status 1. The subprocess exited unexpectedly. Check server logs.',
      ],
      [
        Promise.reject('ipc channel closed'),
        'Something went wrong — Ipc channel closed. An unexpected error occurred. If it persists, contact support.',
      ],
      [{ servers: 'nope' }, 'servers_list returned no server list'],
      [null, 'servers_list returned no server list'],
    ] as const) {
      reply.value = failure;
      await expect(refresh()).resolves.toBeUndefined();
      expect(ServersStore.getState()).toMatchObject({
        servers: [{ server_key: 'a', port: 1 }],
        lastError,
      });
    }

    reply.value = { servers: [] };
    await refresh();
    expect(ServersStore.getState()).toMatchObject({ servers: [], lastError: null });
  });
  it('keeps the objects of entries that did not change, and the list when none did', async () => {
    const { ServersStore } = await load();
    const a = { server_key: 'a', uptime_s: 1 };
    const b = { server_key: 'b', uptime_s: 1 };
    const reply = { servers: [a, b] };
    installFakeBridge({ servers_list: () => structuredClone(reply) });
    const { refresh } = ServersStore.getState();
    await refresh();
    const first = ServersStore.getState().servers;

    await refresh();
    expect(ServersStore.getState().servers).toBe(first);

    reply.servers = [a, { ...b, uptime_s: 6 }];
    await refresh();
    const second = ServersStore.getState().servers;
    expect(second[0]).toBe(first[0]);
    expect(second[1]).toEqual({ server_key: 'b', uptime_s: 6 });

    reply.servers = [a];
    await refresh();
    expect(ServersStore.getState().servers).toEqual([a]);
    expect(ServersStore.getState().servers[0]).toBe(first[0]);
  });
});

describe('useServers poll', () => {
  it('starts once for the page, polls every 5 s while visible, and outlives its users', async () => {
    vi.useFakeTimers();
    const { useServers } = await load();
    const bridge = installFakeBridge({ servers_list: { servers: [] } });
    function User() {
      useServers();
      return null;
    }
    const first = render(<User />);
    const second = render(<User />);
    await act(async () => undefined);
    expect(listCalls(bridge)).toBe(1);

    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(listCalls(bridge)).toBe(2);

    first.unmount();
    second.unmount();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(listCalls(bridge)).toBe(3);
  });

  it('does not refresh while hidden and refreshes at once on becoming visible', async () => {
    vi.useFakeTimers();
    const { useServers, ServersStore } = await load();
    const bridge = installFakeBridge({ servers_list: { servers: [{ server_key: 'k' }] } });
    visibility = 'hidden';
    function User() {
      return <span>{useServers().servers.length}</span>;
    }
    const { container } = render(<User />);
    await act(() => vi.advanceTimersByTimeAsync(20000));
    expect(listCalls(bridge)).toBe(0);

    await act(async () => setVisibility('visible'));
    expect(listCalls(bridge)).toBe(1);
    expect(container.textContent).toBe('1');
    expect(ServersStore.getState().lastError).toBeNull();
  });
});
