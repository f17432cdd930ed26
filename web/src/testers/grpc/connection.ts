import { CommandClient } from '../../api';
import { errorMessage, type GrpcService, type GrpcTesterStore } from './store';

/** Connects to the store's target and lists its services; one run at a time. */
export async function connectTarget(store: GrpcTesterStore): Promise<void> {
  const s = store.getState();
  if (!s.targetUrl || s.connectionId || s.connecting) return;
  s.setConnecting(true);
  s.setConnectError(null);
  try {
    const { connection_id } = (await CommandClient.grpc.connect({
      target_url: s.targetUrl,
      tls: s.tls.enabled,
    })) as { connection_id: string };
    store.getState().setConnectionId(connection_id);
    const listed = (await CommandClient.grpc.list_methods({ connection_id })) as {
      services?: GrpcService[];
    } | null;
    store.getState().setServices(listed?.services ?? []);
  } catch (error) {
    store.getState().setConnectError(errorMessage(error));
  } finally {
    store.getState().setConnecting(false);
  }
}

export async function disconnect(store: GrpcTesterStore): Promise<void> {
  const { connectionId } = store.getState();
  if (connectionId) {
    await CommandClient.grpc.disconnect({ connection_id: connectionId }).catch(() => undefined);
  }
  store.getState().setConnectionId(null);
  store.getState().setServices([]);
}

/** Selects a method and fetches its request schema; answers apply in arrival order. */
export async function selectMethod(store: GrpcTesterStore, fullName: string): Promise<void> {
  const { connectionId, setSelectedMethod } = store.getState();
  setSelectedMethod(fullName);
  if (!connectionId) return;
  try {
    const described = (await CommandClient.grpc.describe_method({
      connection_id: connectionId,
      method: fullName,
    })) as { request_schema?: unknown } | null;
    store.getState().setRequestSchema(described?.request_schema ?? null);
  } catch {
    store.getState().setRequestSchema(null);
  }
}
