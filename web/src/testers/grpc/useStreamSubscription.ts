import { useCallback, useEffect, useRef, useState } from 'react';
import { CommandClient, type StreamSubscription } from '../../api';
import { ApiError } from '../../api/errors';
import { errorText } from '../../lib/errorText';
import { isPlainObject } from '../../lib/parseJsonText';
import { FrameBuffer } from './FrameBuffer';

export type StreamStatus = 'opening' | 'open' | 'closed' | 'cancelled' | 'error';

/**
 * How a stream ended: "OK" only when the call ended OK; else the call's gRPC status
 * ("PERMISSION_DENIED", "DEADLINE_EXCEEDED", …), "CANCELLED", or "ERROR" for a failure of the
 * app's own (the stream could not run, the background service went away).
 */
export interface StreamEnd {
  status: string;
  error: string | null;
}

interface ItemError {
  code: string;
  details?: unknown;
  reason?: string;
}

/** The error of an error item (an object whose only key is "error"), else null. */
export function itemError(item: unknown): ItemError | null {
  if (!isPlainObject(item) || !isPlainObject(item.error) || Object.keys(item).length !== 1)
    return null;
  const error = item.error;
  return typeof error.code === 'string' ? (error as unknown as ItemError) : null;
}

// An error item that leaves the call running (a skipped client frame) is shown as a frame; any
// other error item is how the stream ended, and the end event follows it.
const keepsRunning = (error: ItemError) =>
  isPlainObject(error.details) && error.details.skipped_frame === true;

const LOST_SIDECAR = new Set([
  'sidecar.exited',
  'sidecar.heartbeat_failed',
  'sidecar.spawn_failed',
]);

/** An error in words: the server's own message for a call's status, else the catalogue's. */
export function streamErrorText(error: ItemError): string {
  if (LOST_SIDECAR.has(error.code)) {
    return "Lost the app's background service while the stream ran; the stream ended. Start the call again.";
  }
  const status = isPlainObject(error.details) ? error.details.status : undefined;
  if (typeof status === 'string' && error.reason) return error.reason;
  return errorText(new ApiError(error.code, error.details, error.reason));
}

export function streamEnd(error: ItemError): StreamEnd {
  const status = isPlainObject(error.details) ? error.details.status : undefined;
  return { status: typeof status === 'string' ? status : 'ERROR', error: streamErrorText(error) };
}

/** A failure of the bridge (the stream could not be opened) as the error it carries. */
const failureError = (failure: unknown): ItemError =>
  isPlainObject(failure) && typeof failure.code === 'string'
    ? (failure as unknown as ItemError)
    : { code: 'internal', reason: failure instanceof Error ? failure.message : String(failure) };

interface Run {
  alive: boolean;
  cancelledByUser: boolean;
  // the shell has ended the stream or it was cancelled: nothing left to cancel
  finished: boolean;
  stream: StreamSubscription | null;
}

/** Runs one stream of the shell and shows its items through a FrameBuffer. */
export function useStreamSubscription(cmd: string, payload: unknown) {
  const [events, setEvents] = useState<unknown[]>([]);
  const [truncatedCount, setTruncatedCount] = useState(0);
  const [status, setStatus] = useState<StreamStatus>('opening');
  const [outcome, setOutcome] = useState<StreamEnd | null>(null);
  const run = useRef<Run | null>(null);
  const payloadText = JSON.stringify(payload);

  useEffect(() => {
    const current: Run = { alive: true, cancelledByUser: false, finished: false, stream: null };
    run.current = current;
    const buffer = new FrameBuffer<unknown>();
    const unsubscribe = buffer.subscribe((items, truncated) => {
      if (!current.alive) return;
      setEvents(items);
      setTruncatedCount(truncated);
    });
    const finish = (how: StreamEnd, shown: StreamStatus) => {
      setOutcome(how);
      setStatus(shown);
    };
    void (async () => {
      try {
        const stream = await CommandClient.subscribe(cmd, JSON.parse(payloadText));
        if (!current.alive || current.cancelledByUser) {
          current.finished = true;
          await stream.cancel().catch(() => undefined);
          return;
        }
        current.stream = stream;
        setStatus('open');
        // Held until the next item or the end says whether it ended the stream.
        let last: ItemError | null = null;
        for await (const item of stream.stream) {
          if (!current.alive || current.cancelledByUser) return;
          if (last) buffer.push({ error: last });
          const failed = itemError(item);
          last = failed && !keepsRunning(failed) ? failed : null;
          if (!last) buffer.push(item);
        }
        current.finished = true;
        if (!current.alive || current.cancelledByUser) return;
        buffer.flushNow();
        if (!last) finish({ status: 'OK', error: null }, 'closed');
        else {
          const how = streamEnd(last);
          finish(how, how.status === 'CANCELLED' ? 'cancelled' : 'error');
        }
      } catch (failure) {
        if (current.alive && !current.cancelledByUser) {
          finish({ status: 'ERROR', error: streamErrorText(failureError(failure)) }, 'error');
        }
      }
    })();
    return () => {
      current.alive = false;
      unsubscribe();
      if (!current.finished) current.stream?.cancel().catch(() => undefined);
      buffer.dispose();
    };
  }, [cmd, payloadText]);

  const sendFrame = useCallback(async (framePayload: unknown) => {
    await run.current?.stream?.sendFrame(framePayload);
  }, []);
  const endClient = useCallback(async () => {
    await run.current?.stream?.end();
  }, []);
  /** Stops the stream; `reason` says why when the user did not press Cancel. */
  const cancel = useCallback(async (reason?: string) => {
    const current = run.current;
    if (!current || current.cancelledByUser || current.finished) return;
    current.cancelledByUser = true;
    current.finished = current.stream !== null;
    await current.stream?.cancel().catch(() => undefined);
    setOutcome({ status: 'CANCELLED', error: reason ?? null });
    setStatus('cancelled');
  }, []);

  return {
    events,
    truncatedCount,
    status,
    error: outcome?.error ?? null,
    outcome,
    sendFrame,
    end: endClient,
    cancel,
  };
}
