import type { ServerEntry } from '../app/stores/servers';

const text = (value: unknown): string => (typeof value === 'string' ? value : '');

/** The id a row is addressed by: its generation when it has one, else its server key. */
export const rowKey = (server: ServerEntry): string =>
  text(server.generation_id) || text(server.server_key);

export const isLive = (server: ServerEntry): boolean =>
  server.status === 'running' || server.status === 'starting';

export const isDrifted = (server: ServerEntry): boolean => {
  const current = text(server.current_hash);
  return current !== '' && current !== text(server.start_hash);
};

export const shownMode = (server: ServerEntry): string =>
  typeof server.exposure_mode === 'string' ? server.exposure_mode : 'local';

export const portOf = (server: ServerEntry): number | undefined =>
  typeof server.port === 'number' ? server.port : undefined;

export const loopbackUrl = (port: unknown): string => `http://127.0.0.1:${String(port)}`;

/** Opens a URL in a window of its own; the page itself never navigates away. */
export const openInNewWindow = (url: string): void => {
  window.open(url, '_blank', 'noopener');
};

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const TYPED_KEY = /^(.+)_(rest|graphql|grpc|soap|mcp)$/i;

export function serverDisplayName(server: ServerEntry): string {
  const name = text(server.display_name).trim();
  if (name) return name;
  const key = text(server.server_key);
  if (!key) return '(untitled preview)';
  if (UUID.test(key)) return `Preview · ${key.slice(-8)}`;
  const typed = TYPED_KEY.exec(key);
  return typed ? `${typed[1]} (${typed[2].toUpperCase()})` : key;
}

export function formatUptime(seconds: unknown): string {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds < 0) return '—';
  if (seconds < 60) return `${Math.floor(seconds)}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ${minutes % 60}m`;
  return `${Math.floor(hours / 24)}d ${hours % 24}h`;
}

/** What a collapsed row shows, as text and flags. */
export interface RowView {
  name: string;
  live: boolean;
  port: string;
  uptime: string;
  mode: string;
  drifted: boolean;
}

export function rowView(server: ServerEntry): RowView {
  const live = isLive(server);
  const port = portOf(server);
  return {
    name: serverDisplayName(server),
    live,
    port: live && port !== undefined ? `:${port}` : '—',
    uptime: live ? `up ${formatUptime(server.uptime_s)}` : 'stopped',
    mode: shownMode(server),
    drifted: isDrifted(server),
  };
}

/** Whether two entries show the same collapsed row (an uptime that moved within its shown
 *  minute changes nothing on screen). */
export function sameRowView(a: ServerEntry, b: ServerEntry): boolean {
  const x = rowView(a);
  const y = rowView(b);
  return (Object.keys(x) as (keyof RowView)[]).every((k) => x[k] === y[k]);
}
