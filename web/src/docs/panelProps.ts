import { CommandClient } from '../api';
import { useServers, type ServerEntry } from '../app/stores/servers';
import type { ProxyRequest } from './tryItOut';

/** The one props object every host hands a documentation panel. */
export interface DocPanelProps {
  generationId?: string;
  localPath?: string;
  tableName?: string;
  livePort?: number | null;
  fieldMappingByTable?: Record<string, unknown>;
}

/** The listed preview server of a generation; none without a generation id. */
export function useRunningServer(generationId: string | undefined): ServerEntry | undefined {
  const { servers } = useServers();
  if (!generationId) return undefined;
  return servers.find((s) => s.generation_id === generationId);
}

/**
 * The newest listed preview server of `apiType` that a documentation page named `name` stands
 * for: its table or bundle name, its key, its generation id or its display name.
 */
function useNamedServer(apiType: string, name: string): ServerEntry | undefined {
  const { servers } = useServers();
  if (!name) return undefined;
  const named = servers.filter(
    (s) =>
      s.api_type === apiType &&
      s.status !== 'exited' &&
      [s.table_name, s.server_key, s.generation_id, s.display_name].includes(name),
  );
  return named[named.length - 1];
}

/** The page header's pill props for the server a documentation page stands for. */
export function useServerPill(apiType: string, name: string) {
  const server = useNamedServer(apiType, name);
  return { serverRunning: server !== undefined, serverPort: serverPort(server) };
}

export const serverPort = (server: ServerEntry | undefined) =>
  typeof server?.port === 'number' ? server.port : undefined;

/** `servers_proxy_request` as the panels call it. */
export const proxyRequest: ProxyRequest = (args) => CommandClient.servers.proxyRequest({ ...args });
