import { Check, Copy, Loader2 } from 'lucide-react';
import { useState } from 'react';
import { Link, useLocation, useParams } from 'react-router-dom';
import { toast } from '../ui/toast';
import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors';
import { ConnectionForm } from '../database/ConnectionForm';
import { DatabasePicker } from '../database/DatabasePicker';
import {
  connectionParams,
  isUnencrypted,
  validationFrom,
  type ConnectionStatus,
  type ConnectionValidation,
  type DbConfig,
  type InsecureConnectionAck,
} from '../database/connection';
import { defaultPortOf, engineName } from '../database/databaseCatalog';
import { messageOf } from '../lib/errorText';
import { useCopyText } from '../lib/useCopyText';
import { ExposureToggle } from '../servers/ExposureToggle';
import type { ExposureMode } from '../servers/lanConsent';
import { OnlinePill } from '../servers/OnlinePill';
import { Badge, Button, Card, CardContent, CardDescription, CardHeader, CardTitle } from '../ui';
import { dbHintToConfig, type DbHint } from './dbHintToConfig';
import { runValues } from './pickupValues';
import { usePickupLookups } from './usePickupLookups';

/** `db_validate` then `db_connect`; the validation is what the form shows. */
async function connect(engine: string, config: DbConfig): Promise<ConnectionValidation> {
  const { databaseType, connectionParams: params } = connectionParams(engine, config);
  const validation = validationFrom(await CommandClient.db.validate(databaseType, params));
  await CommandClient.db.connect(databaseType, params);
  return validation;
}

const hasCredentials = (engine: string, config: DbConfig) =>
  engine === 'dynamodb' ? !!config.accessKeyId && !!config.secretAccessKey : !!config.password;

function ServerUrl({ url }: { url: string }) {
  const { copied, copy } = useCopyText((error) =>
    console.warn('clipboard.writeText failed:', error),
  );
  return (
    <div className="flex items-center gap-2 rounded-md border p-2 text-sm">
      <span className="text-muted-foreground">Server URL</span>
      <a href={url} target="_blank" rel="noreferrer" className="font-mono text-primary">
        {url}
      </a>
      <Button size="sm" variant="ghost" aria-label="Copy URL" onClick={() => copy(url)}>
        {copied ? <Check /> : <Copy />}
      </Button>
    </div>
  );
}

function RunPreview({
  genId,
  state,
  manifest,
}: {
  genId: string;
  state: unknown;
  manifest: unknown;
}) {
  const { bundleName, apiType, tables, dbHint } = runValues(state, manifest);
  const hint: DbHint | null = dbHint;
  const [engine, setEngine] = useState<string | null>(hint?.dbKind ?? null);
  const [config, setConfig] = useState<DbConfig>(() => dbHintToConfig(hint));
  const [status, setStatus] = useState<ConnectionStatus>('idle');
  const [validation, setValidation] = useState<ConnectionValidation | null>(null);
  const [ack, setAck] = useState<InsecureConnectionAck | null>(null);
  const [starting, setStarting] = useState(false);
  const [server, setServer] = useState<{
    port?: number;
    mode: ExposureMode;
    publicPort?: number;
    lanIp?: string;
  } | null>(null);
  // The pickup's own folder is found by its generation id, whatever the cloud or the bundle
  // calls it; the server is then known by that id too.
  const serverKey = genId;

  if (!bundleName)
    return (
      <div className="space-y-3">
        <p>
          No bundle data found for <code>{genId}</code>. Open this page from the cloud-pickup
          landing.
        </p>
        <Button asChild variant="outline">
          <Link to={`/cloud-pickup/${genId}`}>Back to pickup</Link>
        </Button>
      </div>
    );

  const pickEngine = (next: string) => {
    setEngine(next);
    const port = defaultPortOf(next);
    if (port) setConfig((current) => ({ ...current, port }));
    setStatus('idle');
    setValidation(null);
    setAck(null);
  };

  const testConnection = async () => {
    if (!engine) return;
    setStatus('testing');
    setValidation(null);
    setAck(null);
    try {
      const result = await connect(engine, config);
      setValidation(result);
      setStatus('success');
      if (isUnencrypted(result))
        toast.warning(`Connected without SSL · ${result.latencyMs}ms — server doesn't support it`);
      else toast.success(`Connected · ${result.latencyMs ?? '?'}ms`);
    } catch (error) {
      setValidation({ error: messageOf(error) });
      setStatus('error');
      showErrorToast(error, 'Connection failed');
    }
  };

  const runPreview = async () => {
    if (!engine) return;
    setStarting(true);
    setValidation(null);
    setStatus('testing');
    try {
      setValidation(await connect(engine, config));
      setStatus('success');
      const { connectionParams: params } = connectionParams(engine, config);
      const started = (await CommandClient.servers.start({
        generationId: genId,
        tableName: bundleName,
        apiType,
        dbConfig: { ...params, database_type: engine },
      })) as { port?: unknown } | null;
      const port = typeof started?.port === 'number' ? started.port : undefined;
      let lanIp: string | undefined;
      try {
        const list = (await CommandClient.servers.list()) as {
          servers?: { server_key?: unknown; lan_ip?: unknown }[];
        } | null;
        const servers = Array.isArray(list?.servers) ? list.servers : [];
        const entry = servers.find((e) => e.server_key === serverKey);
        if (typeof entry?.lan_ip === 'string') lanIp = entry.lan_ip;
      } catch {
        // Only the LAN address is missing then.
      }
      setServer({ port, mode: 'local', lanIp });
      toast.success(`Server started${port === undefined ? '' : ` on port ${port}`}`);
    } catch (error) {
      setValidation({ error: messageOf(error) });
      setStatus('error');
      showErrorToast(error, 'Failed to start preview');
    } finally {
      setStarting(false);
    }
  };

  const stopServer = async () => {
    try {
      await CommandClient.servers.stop({ serverKey });
      setServer(null);
      toast.success('Server stopped');
    } catch (error) {
      showErrorToast(error, 'Failed to stop server');
    }
  };

  const serverUrl = !server
    ? undefined
    : server.mode === 'lan' && server.publicPort && server.lanIp
      ? `http://${server.lanIp}:${server.publicPort}`
      : server.port
        ? `http://localhost:${server.port}`
        : undefined;
  const canRun =
    !starting &&
    !!engine &&
    hasCredentials(engine, config) &&
    (!isUnencrypted(validation) || ack !== null);
  const docsTable = encodeURIComponent(tables[0] ?? bundleName);

  return (
    <div className="space-y-4">
      <div className="flex flex-wrap gap-2">
        <Badge variant="secondary">From Cloud · {genId}</Badge>
        <Badge variant="outline">{apiType.toUpperCase()}</Badge>
      </div>
      <div>
        <h1 className="text-2xl font-semibold">Run preview</h1>
        <p className="text-muted-foreground">
          Bundle &quot;{bundleName}&quot;
          {tables.length > 0 && ` — ${tables.length} table${tables.length === 1 ? '' : 's'}`}
        </p>
      </div>
      {engine ? (
        <Card>
          <CardHeader>
            <CardTitle>Database</CardTitle>
            <CardDescription>
              {engine === hint?.dbKind
                ? `Pre-filled from your cloud session — ${engineName(engine)}. Enter your password and click Run preview.`
                : `Connecting to ${engineName(engine)}.`}
            </CardDescription>
          </CardHeader>
          <CardContent>
            <Button size="sm" variant="outline" onClick={() => setEngine(null)}>
              Change database type
            </Button>
          </CardContent>
        </Card>
      ) : (
        <Card>
          <CardHeader>
            <CardTitle>Pick a database</CardTitle>
            <CardDescription>
              The cloud bundle didn&apos;t carry a database hint. Pick the type you used.
            </CardDescription>
          </CardHeader>
          <CardContent>
            <DatabasePicker selectedDb={engine} onSelect={pickEngine} />
          </CardContent>
        </Card>
      )}
      {engine && (
        <ConnectionForm
          selectedDb={engine}
          config={config}
          onChange={setConfig}
          connectionStatus={status}
          onTestConnection={() => void testConnection()}
          validation={validation}
          availableSchemas={[]}
          schemasLoading={false}
          selectedSchemas={[]}
          onSelectedSchemasChange={() => undefined}
          hideSchemaPicker
          insecureAck={ack}
          onInsecureAck={setAck}
        />
      )}
      <div className="flex flex-wrap items-center gap-2">
        {server ? (
          <>
            <OnlinePill serverRunning serverPort={server.port} />
            <Button size="sm" variant="destructive" onClick={() => void stopServer()}>
              Stop server
            </Button>
            {server.port !== undefined && (
              <ExposureToggle
                serverKey={serverKey}
                upstreamPort={server.port}
                currentMode={server.mode}
                onChange={(mode, publicPort, lanIp) =>
                  setServer(
                    (current) =>
                      current && { ...current, mode, publicPort, lanIp: lanIp ?? current.lanIp },
                  )
                }
              />
            )}
            <Button asChild size="sm" variant="outline">
              <Link to={`/docs/${apiType}/${docsTable}`}> View docs / Try it</Link>
            </Button>
          </>
        ) : (
          <>
            <Button disabled={!canRun} onClick={() => void runPreview()}>
              {starting && <Loader2 className="animate-spin" />}
              Run preview
            </Button>
            <Button asChild variant="outline">
              <Link to={`/cloud-pickup/${genId}`}>Back</Link>
            </Button>
          </>
        )}
      </div>
      {serverUrl && <ServerUrl url={serverUrl} />}
      <Button asChild variant="ghost">
        <Link to={`/dravin?bundle=${encodeURIComponent(bundleName)}&from_pickup=1`}>
          Open in Dravin (full wizard)
        </Link>
      </Button>
    </div>
  );
}

/** Connects the picked-up bundle to a database and runs it as a local preview. */
export default function RunPreviewPage() {
  const { genId = '' } = useParams();
  const state: unknown = useLocation().state;
  const { loaded, manifest } = usePickupLookups(genId, !state, false);
  if (!loaded) return <div>Loading…</div>;
  return (
    <div className="mx-auto max-w-3xl p-2">
      <RunPreview key={genId} genId={genId} state={state} manifest={manifest} />
    </div>
  );
}
