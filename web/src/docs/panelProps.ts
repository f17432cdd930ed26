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

export const serverPort = (server: ServerEntry | undefined) =>
  typeof server?.port === 'number' ? server.port : undefined;

/** `servers_proxy_request` as the panels call it. */
export const proxyRequest: ProxyRequest = (args) => CommandClient.servers.proxyRequest({ ...args });
