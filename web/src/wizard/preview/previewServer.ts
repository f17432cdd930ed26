import { toast } from '../../ui/toast';
import type { StoreApi } from 'zustand/vanilla';
import { CommandClient } from '../../api';
import { showErrorToast } from '../../app/errors';
import { ServersStore, type ServerEntry } from '../../app/stores/servers';
import type { ExposureMode } from '../../servers/lanConsent';
import type { ConflictAction, ServerConflictResult } from '../../servers/ServerConflictDialog';
import { loopbackUrl, openInNewWindow } from '../../servers/serverEntry';

/** The wizard page's preview server; none of it is kept with the draft. */
export interface PreviewServerState {
  previewRunning: boolean;
  serverPort: number | null;
  publicPort: number | null;
  exposureMode: ExposureMode;
  lanIp: string | null;
  previewGenerationId: string | null;
  serverConflict: ServerConflictResult | null;
}

/** What the preview needs of the wizard, read at the moment of each action. */
export interface PreviewInputs {
  /** The effective API name. */
  apiName: string;
  apiType: string | null;
  /** False (after offering the reconnect) when the database connection is not confirmed. */
  requireConnection(): boolean;
  conflictInputs: {
    db_kind: unknown;
    db_host: unknown;
    db_name: unknown;
    tables: unknown;
    api_type: unknown;
  };
  /** The server's display name: the draft's own name, or the API name and type. */
  displayName: string;
  /** The connection parameters with `database_type`, password included. */
  dbConfig: Record<string, unknown>;
}

export const previewServerKey = (apiName: string, apiType: string | null) =>
  `${apiName}_${apiType ?? ''}`;

const number = (value: unknown) => (typeof value === 'number' ? value : undefined);

function findEntry(servers: ServerEntry[], generationId: string | null, key: string) {
  return servers.find(
    (s) =>
      (generationId && s.generation_id === generationId) ||
      s.server_key === key ||
      (generationId && s.server_key === generationId),
  );
}

const stopped = {
  previewRunning: false,
  serverPort: null,
  publicPort: null,
  exposureMode: 'local',
  lanIp: null,
} as const;

// One start at a time per page, whichever controller of the page asked.
const starting = new WeakSet<object>();

/** The start, stop and upkeep of the page's preview server, kept in the page's store. */
export function createPreviewServer<S extends PreviewServerState>(
  pageStore: StoreApi<S>,
  inputs: () => PreviewInputs,
) {
  const store = pageStore as unknown as StoreApi<PreviewServerState>;
  const key = () => {
    const { apiName, apiType } = inputs();
    return previewServerKey(apiName, apiType);
  };

  async function launch() {
    const { apiName, apiType, displayName, dbConfig } = inputs();
    const ownId = store.getState().previewGenerationId;
    let answer: { port?: unknown; generation_id?: unknown } | null;
    try {
      answer = (await CommandClient.servers.start({
        tableName: apiName,
        apiType,
        dbConfig,
        generationId: ownId,
        displayName,
      })) as typeof answer;
    } catch (error) {
      showErrorToast(error, 'Failed to start server');
      return;
    }
    const port = number(answer?.port);
    const startedId =
      answer?.generation_id !== undefined && answer.generation_id !== null
        ? String(answer.generation_id)
        : ownId;
    store.setState((s) => ({
      previewRunning: true,
      serverPort: port ?? s.serverPort,
      previewGenerationId: startedId,
    }));
    toast.success(port === undefined ? 'Server started' : `Server started on port ${port}`);
    void ServersStore.getState().refresh();
    try {
      const listed = (await CommandClient.servers.list()) as { servers?: unknown } | null;
      const servers = Array.isArray(listed?.servers) ? (listed.servers as ServerEntry[]) : [];
      const entry = findEntry(servers, startedId, key());
      if (!entry) return;
      store.setState((s) => ({
        lanIp: typeof entry.lan_ip === 'string' ? entry.lan_ip : s.lanIp,
        publicPort: number(entry.public_port) ?? s.publicPort,
      }));
    } catch {
      // The next poll of the running servers brings the same facts.
    }
  }

  async function start() {
    if (starting.has(pageStore)) return;
    starting.add(pageStore);
    try {
      const context = inputs();
      if (!context.requireConnection()) return;
      try {
        const found = (await CommandClient.servers.findConflict({
          inputs: context.conflictInputs,
        })) as ServerConflictResult | null;
        if (found && found.match !== 'none') {
          store.setState({ serverConflict: found });
          return;
        }
      } catch {
        // A failed check must not keep the user from starting.
      }
      await launch();
    } finally {
      starting.delete(pageStore);
    }
  }

  async function stop() {
    const ownId = store.getState().previewGenerationId;
    try {
      await CommandClient.servers.stop(ownId ? { generationId: ownId } : { serverKey: key() });
    } catch (error) {
      showErrorToast(error, 'Failed to stop server');
      return;
    }
    store.setState(stopped);
    toast.info('Server stopped');
    void ServersStore.getState().refresh();
  }

  async function answerConflict(action: ConflictAction) {
    const pending = store.getState().serverConflict;
    if (!pending || pending.match === 'none') return;
    store.setState({ serverConflict: null });
    if (action === 'open') {
      openInNewWindow(loopbackUrl(pending.port));
      store.setState({ previewRunning: true, serverPort: number(pending.port) ?? null });
    } else if (action === 'stop_and_regenerate') {
      try {
        // A server started without a generation is known by its key only.
        await CommandClient.servers.stop(
          pending.generation_id
            ? { generationId: pending.generation_id }
            : { serverKey: pending.server_key },
        );
      } catch (error) {
        showErrorToast(error, 'Failed to stop server');
        return;
      }
      await launch();
    }
  }

  /** Brings the state in line with a server the list shows; an absent one changes nothing. */
  function sync(servers: ServerEntry[]) {
    const { apiName, apiType } = inputs();
    if (!apiName || !apiType) return;
    const state = store.getState();
    const entry = findEntry(servers, state.previewGenerationId, key());
    if (!entry) return;
    const mode = entry.exposure_mode;
    store.setState({
      previewRunning: true,
      serverPort: number(entry.port) ?? state.serverPort,
      previewGenerationId:
        typeof entry.generation_id === 'string' && entry.generation_id
          ? entry.generation_id
          : state.previewGenerationId,
      exposureMode: mode === 'lan' || mode === 'local' ? mode : state.exposureMode,
      publicPort: number(entry.public_port) ?? state.publicPort,
      lanIp: typeof entry.lan_ip === 'string' ? entry.lan_ip : state.lanIp,
    });
  }

  return {
    start,
    stop,
    answerConflict,
    closeConflict: () => store.setState({ serverConflict: null }),
    setExposure: (exposureMode: ExposureMode, publicPort: number, lanIp: string | null) =>
      store.setState((state) => ({ exposureMode, publicPort, lanIp: lanIp ?? state.lanIp })),
    sync,
  };
}

export type PreviewServer = ReturnType<typeof createPreviewServer>;
