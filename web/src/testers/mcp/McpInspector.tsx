import { CheckCircle2, Loader2, Play, Square } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { CommandClient } from '../../api';
import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from '../../ui';
import { errorMessage, type TestCompletion } from '../grpc/store';

export type McpInspectorState = 'stopped' | 'starting' | 'running' | 'stopping' | 'error';

interface Tool {
  name: string;
  description?: string;
}

type SendAnswer = { error?: unknown; response?: { result?: { tools?: Tool[] } } | null };

const INITIALIZE = {
  jsonrpc: '2.0',
  id: 1,
  method: 'initialize',
  params: {
    protocolVersion: '2024-11-05',
    capabilities: {},
    clientInfo: { name: 'dravin-inspector', version: '1' },
  },
};
const INITIALIZED = { jsonrpc: '2.0', method: 'notifications/initialized' };
const TOOLS_LIST = { jsonrpc: '2.0', id: 2, method: 'tools/list' };

export function McpInspector(props: {
  bundleDir: string;
  bundleName: string;
  dbPassword: string;
  onTestCompleted?: (completion: TestCompletion) => void;
}) {
  const { bundleDir, bundleName, dbPassword, onTestCompleted } = props;
  // The card starts its bundle when first shown.
  const [state, setState] = useState<McpInspectorState>('starting');
  const [tools, setTools] = useState<Tool[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [pid, setPid] = useState<number | null>(null);
  const previewId = useRef<string | null>(null);
  const mounted = useRef(false);
  // The card's start under way: one bundle per card, however often the card mounts meanwhile.
  const starting = useRef<Promise<void> | null>(null);
  const latest = useRef({ bundleDir, bundleName, dbPassword, onTestCompleted });
  useEffect(() => {
    latest.current = { bundleDir, bundleName, dbPassword, onTestCompleted };
  });

  const stopHeld = () => {
    const id = previewId.current;
    previewId.current = null;
    if (id) return CommandClient.mcpInspector.stop({ previewId: id }).catch(() => undefined);
    return Promise.resolve();
  };

  // Everything after the first await: the automatic start runs it from an effect.
  const run = useCallback(async () => {
    const {
      bundleDir: dir,
      bundleName: name,
      dbPassword: password,
      onTestCompleted: done,
    } = latest.current;
    const send = async (message: object) => {
      const answer = (await CommandClient.mcpInspector.send({
        previewId: previewId.current,
        message,
      })) as SendAnswer;
      if (answer && 'error' in answer && answer.error !== undefined) throw String(answer.error);
      return answer;
    };
    try {
      const started = (await CommandClient.mcpInspector.start({
        bundleDir: dir,
        bundleName: name,
        dbPassword: password,
      })) as { preview_id: string; pid?: number };
      if (!mounted.current) {
        // the card went away while its bundle started: stop it rather than leave it running
        await CommandClient.mcpInspector
          .stop({ previewId: started.preview_id })
          .catch(() => undefined);
        return;
      }
      previewId.current = started.preview_id;
      setPid(started.pid ?? null);
      await send(INITIALIZE);
      await CommandClient.mcpInspector.send({
        previewId: started.preview_id,
        message: INITIALIZED,
      });
      const listed = await send(TOOLS_LIST);
      setTools(listed.response?.result?.tools ?? []);
      setState('running');
      done?.({ status: 'success', apiType: 'mcp' });
    } catch (failure) {
      setError(errorMessage(failure));
      setState('error');
      done?.({ status: 'error', apiType: 'mcp' });
      await stopHeld();
    }
  }, []);

  const startOnce = useCallback(() => {
    starting.current ??= run().finally(() => {
      starting.current = null;
    });
  }, [run]);

  const start = () => {
    setState('starting');
    setError(null);
    setTools([]);
    startOnce();
  };

  const stop = async () => {
    if (!previewId.current) {
      setState('stopped');
      return;
    }
    setState('stopping');
    await stopHeld();
    setPid(null);
    setState('stopped');
  };

  useEffect(() => {
    mounted.current = true;
    // a remount while the first start runs (development's double mount) keeps that start
    if (!previewId.current) startOnce();
    return () => {
      mounted.current = false;
      void stopHeld();
    };
  }, [startOnce]);

  const busy = state === 'starting' || state === 'stopping';
  return (
    <Card>
      <CardHeader className="flex flex-row items-center justify-between gap-2">
        <CardTitle>MCP Server (stdio)</CardTitle>
        <StatusBadge state={state} pid={pid} />
        {state === 'running' ? (
          <Button size="sm" variant="destructive" disabled={busy} onClick={() => void stop()}>
            <Square className="h-3 w-3" /> Stop Server
          </Button>
        ) : (
          <Button size="sm" disabled={busy} onClick={start}>
            <Play className="h-3 w-3" /> Start Server
          </Button>
        )}
      </CardHeader>
      <CardContent className="flex flex-col gap-2 text-sm">
        {error && (
          <>
            <strong>Inspector failed to start</strong>
            <code className="text-xs">{error}</code>
            <p>Inspector requires a desktop build. Cloud builds skip this step.</p>
          </>
        )}
        {state === 'starting' && !error && <p>Spawning bundle…</p>}
        {state === 'running' && tools.length === 0 && (
          <p>No tools registered (likely a locked-table-only bundle).</p>
        )}
        {tools.length > 0 && (
          <>
            <p className="text-xs uppercase">
              {tools.length} {tools.length === 1 ? 'tool' : 'tools'}
            </p>
            {tools.map((tool) => (
              <div key={tool.name} className="rounded border p-2">
                <div className="font-mono">{tool.name}</div>
                <div className="text-muted-foreground">{tool.description}</div>
              </div>
            ))}
          </>
        )}
        {state === 'stopped' && !error && tools.length === 0 && (
          <p>
            Click <strong>Start Server</strong> to spawn the MCP bundle and probe its tools. The
            bundle speaks JSON-RPC over stdio — see <em>View Documentation</em> for Claude Desktop /
            Cursor config snippets.
          </p>
        )}
      </CardContent>
    </Card>
  );
}

function StatusBadge({ state, pid }: { state: McpInspectorState; pid: number | null }) {
  if (state === 'running') {
    return (
      <Badge className="bg-green-600 text-white">
        <CheckCircle2 className="h-3 w-3" /> Running{pid !== null && ` · pid ${pid}`}
      </Badge>
    );
  }
  if (state === 'starting' || state === 'stopping') {
    return (
      <Badge variant="secondary">
        <Loader2 className="h-3 w-3 animate-spin" />
        {state === 'starting' ? 'Starting…' : 'Stopping…'}
      </Badge>
    );
  }
  if (state === 'error') return <Badge variant="destructive">Error</Badge>;
  return <Badge variant="outline">Stopped</Badge>;
}
