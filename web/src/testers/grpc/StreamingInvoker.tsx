import { useEffect, useRef, useState } from 'react';
import { Badge, Button, Textarea } from '../../ui';
import { framePayload, LiveFrames } from './LiveFrames';
import type { MethodKind, OutcomeFrame } from './store';
import { useStreamSubscription } from './useStreamSubscription';

export interface StreamClose {
  /** The kept frames, numbered by their place in the stream. */
  frames: OutcomeFrame[];
  /** Frames dropped before the kept ones. */
  truncated: number;
  /** "OK", the call's gRPC status, "CANCELLED" or "ERROR". */
  status: string;
  durationMs: number;
  error: string | null;
}

export function StreamingInvoker(props: {
  cmd: string;
  payload: unknown;
  mode: MethodKind;
  onClose: (close: StreamClose) => void;
  /** Set once the stream has to stop (its connection is gone): why. */
  stop?: string;
}) {
  const { cmd, payload, mode, onClose, stop } = props;
  const [started] = useState(() => performance.now());
  const { events, truncatedCount, status, error, outcome, sendFrame, end, cancel } =
    useStreamSubscription(cmd, payload);
  const closed = useRef(false);

  useEffect(() => {
    if (stop) void cancel(stop);
  }, [stop, cancel]);

  useEffect(() => {
    if (!outcome || closed.current) return;
    closed.current = true;
    onClose({
      frames: events.map((item, i) => ({ index: truncatedCount + i, payload: framePayload(item) })),
      truncated: truncatedCount,
      status: outcome.status,
      durationMs: Math.round(performance.now() - started),
      error: outcome.error,
    });
  }, [outcome, events, truncatedCount, onClose, started]);

  return (
    <div className="streaming-invoker flex flex-col gap-2 rounded border p-2 text-sm">
      <div className="flex items-center gap-2">
        <Badge variant="secondary">{status}</Badge>
        {outcome && outcome.status !== 'OK' && (
          <Badge variant="destructive">{outcome.status}</Badge>
        )}
        <span>
          {events.length} frames received
          {truncatedCount > 0 && ` (+${truncatedCount} earlier truncated)`}
        </span>
        {status === 'open' && (
          <Button size="sm" variant="outline" onClick={() => void cancel()}>
            Cancel
          </Button>
        )}
      </div>
      {(mode === 'client' || mode === 'bidi') && status === 'open' && (
        <ClientStreamControls sendFrame={sendFrame} end={end} />
      )}
      {error && <div className="text-destructive">{error}</div>}
      <LiveFrames items={events} first={truncatedCount} />
    </div>
  );
}

function ClientStreamControls(props: {
  sendFrame: (payload: unknown) => Promise<void>;
  end: () => Promise<void>;
}) {
  const [text, setText] = useState('{}');
  const send = async () => {
    try {
      await props.sendFrame(JSON.parse(text));
    } catch (error) {
      window.alert(`JSON error: ${(error as Error).message}`);
    }
  };
  return (
    <div className="client-stream-controls flex flex-col gap-1">
      <Textarea
        rows={3}
        className="font-mono"
        value={text}
        placeholder='{"next": "value frame"}'
        onChange={(e) => setText(e.target.value)}
      />
      <div className="flex gap-2">
        <Button size="sm" onClick={() => void send()}>
          Send frame
        </Button>
        <Button size="sm" variant="outline" onClick={() => void props.end()}>
          End client stream
        </Button>
      </div>
    </div>
  );
}
