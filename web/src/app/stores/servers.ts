import { useEffect } from 'react';
import { useStore } from 'zustand';
import { createStore } from 'zustand/vanilla';
import { CommandClient } from '../../api';
import { messageOf } from '../../lib/errorText';

/** One running preview server as `servers_list` reports it; kept as it came. */
export type ServerEntry = Record<string, unknown>;

export interface ServersState {
  servers: ServerEntry[];
  lastError: string | null;
  /** Re-reads the list; never throws. */
  refresh(): Promise<void>;
}

/** The new list with each entry equal to the one at its place before kept as that object, or
 *  the old list itself when nothing changed: an unchanged poll re-renders no subscriber. */
function shareUnchanged(before: ServerEntry[], after: ServerEntry[]): ServerEntry[] {
  const kept = after.map((entry, i) =>
    i < before.length && JSON.stringify(before[i]) === JSON.stringify(entry) ? before[i] : entry,
  );
  return kept.length === before.length && kept.every((entry, i) => entry === before[i])
    ? before
    : kept;
}

export const ServersStore = createStore<ServersState>()((set, get) => ({
  servers: [],
  lastError: null,
  async refresh() {
    try {
      const result = await CommandClient.servers.list();
      const servers = (result as { servers?: unknown } | null)?.servers;
      // A reply without a list is not an empty list: keep what is shown.
      if (!Array.isArray(servers)) throw new Error('servers_list returned no server list');
      set({ servers: shareUnchanged(get().servers, servers), lastError: null });
    } catch (error) {
      set({ lastError: messageOf(error) });
    }
  },
}));

const POLL_MS = 5000;
let pollTimer: ReturnType<typeof setInterval> | undefined;
let visibilityHooked = false;

const visible = () => document.visibilityState === 'visible';
const refresh = () => ServersStore.getState().refresh();

/** Starts the page-wide poll once; it runs for the life of the page. */
export function startServersPoll(): void {
  if (!visibilityHooked) {
    visibilityHooked = true;
    document.addEventListener('visibilitychange', () => {
      if (visible()) void refresh();
    });
  }
  if (pollTimer === undefined) {
    // Hidden now: the visibility listener reads the list once the page shows.
    if (visible()) void refresh();
    pollTimer = setInterval(() => {
      if (visible()) void refresh();
    }, POLL_MS);
  }
}

export function useServers() {
  const servers = useStore(ServersStore, (s) => s.servers);
  const lastError = useStore(ServersStore, (s) => s.lastError);
  const refreshList = useStore(ServersStore, (s) => s.refresh);
  useEffect(startServersPoll, []);
  return { servers, lastError, refresh: refreshList };
}
