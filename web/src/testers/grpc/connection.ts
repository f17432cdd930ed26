import { CommandClient } from '../../api';
import { errorMessage, type GrpcService, type GrpcTesterStore } from './store';

/** Connects to the store's target and lists its services; one run at a time. */
export async function connectTarget(store: GrpcTesterStore): Promise<void> {
  const s = store.getState();
  if (!s.targetUrl || s.connectionId || s.connecting) return;
  s.setConnecting(true);
  s.setConnectError(null);
  try {
    const { enabled, ca_cert_path, client_cert_path, client_key_path } = s.tls;
    // The chosen files go with TLS only: a plaintext connection has no use for them.
    const files = enabled ? { ca_cert_path, client_cert_path, client_key_path } : {};
    const { connection_id } = (await CommandClient.grpc.connect({
      target_url: s.targetUrl,
      tls: enabled,
      ...files,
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
  // a failure of the connection that is gone says nothing about the next one
  store.getState().setConnectError(null);
}

/**
 * Selects a method and fetches its request schema. The schema meanwhile is none, and an
 * answer counts only while its method is still the selected one on the same connection.
 */
export async function selectMethod(store: GrpcTesterStore, fullName: string): Promise<void> {
  const { connectionId, setSelectedMethod, setRequestSchema } = store.getState();
  setSelectedMethod(fullName);
  setRequestSchema(null);
  if (!connectionId) return;
  let schema: unknown = null;
  try {
    const described = (await CommandClient.grpc.describe_method({
      connection_id: connectionId,
      method: fullName,
    })) as { request_schema?: unknown } | null;
    schema = described?.request_schema ?? null;
  } catch {
    // described as nothing: requests go out without schema checks
  }
  const now = store.getState();
  if (now.selectedMethod === fullName && now.connectionId === connectionId) {
    now.setRequestSchema(schema);
  }
}
