import { useCallback, useEffect, useRef, useState } from 'react';
import { CommandClient, type StreamSubscription } from '../../api';
import { FrameBuffer } from './FrameBuffer';
import { errorMessage } from './store';

export type StreamStatus = 'opening' | 'open' | 'closed' | 'cancelled' | 'error';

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
  const [error, setError] = useState<string | null>(null);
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
    void (async () => {
      try {
        const stream = await CommandClient.subscribe(cmd, JSON.parse(payloadText));
        if (!current.alive) {
          await stream.cancel().catch(() => undefined);
          return;
        }
        current.stream = stream;
        setStatus('open');
        for await (const item of stream.stream) {
          if (!current.alive) return;
          buffer.push(item);
        }
        current.finished = true;
        if (current.alive && !current.cancelledByUser) {
          buffer.flushNow();
          setStatus('closed');
        }
      } catch (failure) {
        if (current.alive) {
          setError(errorMessage(failure));
          setStatus('error');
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
  const end = useCallback(async () => {
    await run.current?.stream?.end();
  }, []);
  const cancel = useCallback(async () => {
    const current = run.current;
    if (!current) return;
    current.cancelledByUser = true;
    current.finished = true;
    await current.stream?.cancel().catch(() => undefined);
    setStatus('cancelled');
  }, []);

  return { events, truncatedCount, status, error, sendFrame, end, cancel };
}
