import { useEffect, useRef, useState } from 'react';
import { Badge, Button, Textarea } from '../../ui';
import { framePayload, LiveFrames } from './LiveFrames';
import type { MethodKind, OutcomeFrame } from './store';
import { useStreamSubscription, type StreamStatus } from './useStreamSubscription';

export interface StreamClose {
  frames: OutcomeFrame[];
  status: 'OK' | 'CANCELLED' | 'ERROR';
  durationMs: number;
  error: string | null;
}

const CLOSED: Partial<Record<StreamStatus, StreamClose['status']>> = {
  closed: 'OK',
  cancelled: 'CANCELLED',
  error: 'ERROR',
};

export function StreamingInvoker(props: {
  cmd: string;
  payload: unknown;
  mode: MethodKind;
  onClose: (close: StreamClose) => void;
}) {
  const { cmd, payload, mode, onClose } = props;
  const [started] = useState(() => performance.now());
  const { events, truncatedCount, status, error, sendFrame, end, cancel } = useStreamSubscription(
    cmd,
    payload,
  );
  const closed = useRef(false);

  useEffect(() => {
    const final = CLOSED[status];
    if (!final || closed.current) return;
    closed.current = true;
    onClose({
      frames: events.map((item, index) => ({ index, payload: framePayload(item) })),
      status: final,
      durationMs: Math.round(performance.now() - started),
      error,
    });
  }, [status, events, error, onClose, started]);

  return (
    <div className="streaming-invoker flex flex-col gap-2 rounded border p-2 text-sm">
      <div className="flex items-center gap-2">
        <Badge variant="secondary">{status}</Badge>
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
