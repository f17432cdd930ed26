import { Suspense, lazy, useState } from 'react';
import { useStore } from 'zustand';
import { CommandClient } from '../../api';
import { Alert, AlertDescription, Button } from '../../ui';
import { addRecentCall } from './db';
import { StreamingInvoker, type StreamClose } from './StreamingInvoker';
import {
  errorMessage,
  findMethod,
  metadataPairs,
  methodKind,
  type GrpcTesterStore,
  type MethodKind,
  type TestCompletion,
} from './store';
import { validateRequest } from './validateRequest';

const MonacoJsonEditor = lazy(() => import('../MonacoJsonEditor'));

const STREAM_CMD: Record<Exclude<MethodKind, 'unary'>, string> = {
  server: 'grpc.invoke_server_stream',
  client: 'grpc.invoke_client_stream',
  bidi: 'grpc.invoke_bidi',
};
const STREAM_LABEL: Record<Exclude<MethodKind, 'unary'>, string> = {
  server: 'Invoke (server stream)',
  client: 'Invoke (client stream)',
  bidi: 'Invoke (bidi)',
};

interface ActiveStream {
  id: number;
  cmd: string;
  payload: { connection_id: string; method: string; request_json: unknown } & Record<
    string,
    unknown
  >;
  mode: MethodKind;
  // where it was opened: a case loaded meanwhile changes the store's target, not the stream's
  targetUrl: string;
}

export function RequestPane(props: {
  store: GrpcTesterStore;
  onTestCompleted?: (completion: TestCompletion) => void;
}) {
  const { store, onTestCompleted } = props;
  const s = useStore(store);
  // A validation message belongs to the method it was made for.
  const [validation, setValidation] = useState<{ method: string; text: string } | null>(null);
  const [active, setActive] = useState<ActiveStream | null>(null);
  const method = findMethod(s.services, s.selectedMethod);
  const message = validation && validation.method === s.selectedMethod ? validation.text : null;

  // A stream lives on its own connection: once that is gone, it is stopped and reported
  // (a view that simply went away would leave it open, to be opened again later).
  const stop =
    active && active.payload.connection_id !== s.connectionId
      ? 'Disconnected: the stream was cancelled.'
      : undefined;

  const onClose = ({ frames, truncated, status, durationMs, error }: StreamClose) => {
    const stream = active;
    store.getState().setLastOutcome({
      status,
      error: status === 'OK' ? undefined : (error ?? undefined),
      duration_ms: durationMs,
      frames,
      truncated,
    });
    setActive(null);
    void addRecentCall({
      schema_version: 1,
      target_url: stream?.targetUrl ?? store.getState().targetUrl,
      method: stream?.payload.method ?? '',
      request_json: stream?.payload.request_json,
      outcome_status: status,
      duration_ms: durationMs,
      invoked_at: Date.now(),
    }).catch(() => undefined);
  };
  const invoker = active !== null && (
    <StreamingInvoker
      key={active.id}
      cmd={active.cmd}
      payload={active.payload}
      mode={active.mode}
      onClose={onClose}
      stop={stop}
    />
  );

  const kind: MethodKind = method ? methodKind(method) : 'unary';

  const validated = () => {
    const result = validateRequest(s.requestJson, s.requestSchema);
    setValidation(result.ok ? null : { method: s.selectedMethod ?? '', text: result.message });
    return result;
  };

  const invokeUnary = async () => {
    const { connectionId, selectedMethod, targetUrl, metadata, deadlineMs } = store.getState();
    if (!connectionId || !selectedMethod) return;
    const result = validated();
    if (!result.ok) return;
    store.getState().setInvoking(true);
    const started = performance.now();
    try {
      const answer = (await CommandClient.grpc.invoke_unary({
        connection_id: connectionId,
        method: selectedMethod,
        request_json: result.value,
        metadata: metadataPairs(metadata),
        deadline_ms: deadlineMs,
      })) as { status: string; error?: string; response_json?: unknown };
      const duration = Math.round(performance.now() - started);
      store.getState().setLastOutcome({
        status: answer.status,
        error: answer.error,
        duration_ms: duration,
        frames:
          answer.response_json !== undefined ? [{ index: 0, payload: answer.response_json }] : [],
      });
      onTestCompleted?.({
        status: 'success',
        apiType: 'grpc',
        durationMs: duration,
        endpoint: selectedMethod,
      });
      await addRecentCall({
        schema_version: 1,
        target_url: targetUrl,
        method: selectedMethod,
        request_json: result.value,
        outcome_status: answer.status,
        duration_ms: duration,
        invoked_at: Date.now(),
      }).catch(() => undefined);
    } catch (error) {
      const duration = Math.round(performance.now() - started);
      store.getState().setLastOutcome({
        status: 'error',
        error: errorMessage(error),
        duration_ms: duration,
        frames: [],
      });
      onTestCompleted?.({
        status: 'error',
        apiType: 'grpc',
        durationMs: duration,
        endpoint: selectedMethod,
      });
    } finally {
      store.getState().setInvoking(false);
    }
  };

  const invokeStream = () => {
    const { connectionId, selectedMethod, metadata, deadlineMs, targetUrl } = store.getState();
    if (!connectionId || !selectedMethod || kind === 'unary') return;
    const result = validated();
    if (!result.ok) return;
    setActive({
      id: Date.now(),
      cmd: STREAM_CMD[kind],
      mode: kind,
      targetUrl,
      payload: {
        connection_id: connectionId,
        method: selectedMethod,
        request_json: result.value,
        metadata: metadataPairs(metadata),
        deadline_ms: deadlineMs,
      },
    });
  };

  const connected = s.connectionId !== null;
  // One tree for both views, so that a stream view stays mounted (and can report how its
  // stream ended) while no method is selected.
  return (
    <div
      className={
        s.selectedMethod
          ? 'request-pane flex min-h-[200px] flex-1 flex-col gap-2 p-2'
          : 'request-pane p-4 text-sm text-muted-foreground'
      }
    >
      {s.selectedMethod ? (
        <>
          <div className="text-sm">
            <span className="font-mono">{s.selectedMethod}</span> [{kind}]
          </div>
          <div className="min-h-[200px] flex-1">
            <Suspense fallback={<div>Loading editor…</div>}>
              <MonacoJsonEditor
                value={s.requestJson}
                onChange={s.setRequestJson}
                schema={s.requestSchema ?? undefined}
                height="100%"
              />
            </Suspense>
          </div>
          {message && (
            <Alert variant="destructive">
              <AlertDescription>{message}</AlertDescription>
            </Alert>
          )}
          <div>
            {kind === 'unary' ? (
              <Button disabled={!connected || s.invoking} onClick={() => void invokeUnary()}>
                {s.invoking ? 'Invoking…' : 'Invoke'}
              </Button>
            ) : (
              <Button disabled={!connected || active !== null} onClick={invokeStream}>
                {STREAM_LABEL[kind]}
              </Button>
            )}
          </div>
        </>
      ) : (
        'Select a method from the tree to start a request.'
      )}
      {active && <div hidden={!s.selectedMethod}>{invoker}</div>}
    </div>
  );
}
