import { Copy, Globe, Loader2, Lock } from 'lucide-react';
import { Suspense, lazy, useEffect, type ReactNode } from 'react';
import { useStore } from 'zustand';
import { ServersStore } from '../../app/stores/servers';
import { docPanels, hasDocPanel, preloadDocPanel } from '../../docs/docPanels';
import type { DocPanelProps } from '../../docs/panelProps';
import { ExposureToggle } from '../../servers/ExposureToggle';
import type { ExposureMode } from '../../servers/lanConsent';
import { LanQrPopover } from '../../servers/LanQrPopover';
import { OnlinePill } from '../../servers/OnlinePill';
import { copyToClipboard } from '../result/copyToClipboard';
import { Button, Card, CardContent } from '../../ui';

export interface PreviewPanelProps {
  isCloud: boolean;
  apiType: string | null;
  apiLabel: string;
  generationId: string | null;
  sourcePath?: string;
  docTableName: string;
  fieldMappingByTable?: Record<string, unknown>;
  serverRunning: boolean;
  serverPort: number | null;
  publicPort: number | null;
  exposureMode: ExposureMode;
  lanIp: string | null;
  connectionStatus: string;
  bundleName: string;
  dbConfig: {
    host?: unknown;
    port?: unknown;
    username?: unknown;
    database?: unknown;
    password?: unknown;
  };
  onStartServer(): void;
  onStopServer(): void;
  onExposureChange(mode: ExposureMode, publicPort: number, lanIp: string | null): void;
  onTestCompleted?: (completion: unknown) => void;
}

const GrpcTester = lazy(() => import('../../testers/grpc/GrpcTester'));
const McpInspector = lazy(() =>
  import('../../testers/mcp/McpInspector').then((m) => ({ default: m.McpInspector })),
);
const McpClientConfigCard = lazy(() =>
  import('../../testers/mcp/McpClientConfigCard').then((m) => ({
    default: m.McpClientConfigCard,
  })),
);

const text = (value: unknown) => (value === undefined || value === null ? '' : String(value));

const DOC_TITLES: Record<string, string> = {
  rest: 'Documentation & Try it out',
  graphql: 'Schema & GraphiQL',
  grpc: 'Proto & tester',
  soap: 'WSDL & examples',
};

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-2">
      <h3 className="text-sm font-semibold">{title}</h3>
      {children}
    </section>
  );
}

const muted = (text: string) => <p className="text-sm text-muted-foreground">{text}</p>;

/** The address shown to the user and the one links and the QR code use. */
export function previewAddresses(
  p: Pick<PreviewPanelProps, 'serverPort' | 'publicPort' | 'exposureMode' | 'lanIp'>,
) {
  const port = p.publicPort ?? p.serverPort;
  const lan = p.exposureMode === 'lan';
  const linkHost = lan && p.lanIp ? p.lanIp : '127.0.0.1';
  if (port === null) return { port, linkHost, base: undefined, display: '' };
  return {
    port,
    linkHost,
    base: `http://${linkHost}:${port}`,
    display: lan ? `http://${p.lanIp ?? 'your-lan-ip'}:${port}` : `http://localhost:${port}`,
  };
}

export const NO_VERIFICATION_KEY =
  'No verification key is configured: requests that need a token are answered 401. Start the app with VELQUOR_JWT_PUBLIC_KEY_FILE, VELQUOR_JWKS_FILE, VELQUOR_JWKS_URL or VELQUOR_JWT_SECRET to check tokens.';

const RECONNECT_FIRST =
  'Reconnect the database first — Start enables once the connection is confirmed.';

function StartButton({ connectionStatus, onStart }: { connectionStatus: string; onStart(): void }) {
  const ready = connectionStatus === 'success';
  const testing = connectionStatus === 'testing';
  // A resumed draft has no live connection: the reason shows in the step, not only on hover.
  const reason = !ready && !testing && (
    <p className="text-sm text-muted-foreground" data-testid="start-blocked-reason">
      {RECONNECT_FIRST}
    </p>
  );
  return (
    <>
      <span title={ready ? undefined : RECONNECT_FIRST}>
        <Button disabled={!ready} onClick={onStart}>
          {testing ? (
            <>
              <Loader2 className="animate-spin" />
              Validating connection…
            </>
          ) : (
            'Start preview server'
          )}
        </Button>
      </span>
      {reason}
    </>
  );
}

export function PreviewPanel(props: PreviewPanelProps) {
  const {
    apiType,
    serverRunning,
    serverPort,
    exposureMode,
    lanIp,
    publicPort,
    generationId,
    sourcePath,
  } = props;
  const isMcp = apiType === 'mcp';
  const noKey = useStore(ServersStore, (s) =>
    s.servers.some(
      (e) =>
        generationId !== null &&
        (e.server_key === generationId || e.generation_id === generationId) &&
        e.no_verification_key === true,
    ),
  );
  // The documentation shows once the server runs: its chunk loads while the user starts it.
  useEffect(() => preloadDocPanel(apiType), [apiType]);
  const { port, base, display, linkHost } = previewAddresses(props);
  const docsAvailable = isMcp ? Boolean(sourcePath) : serverRunning;
  const docProps: DocPanelProps = {
    generationId: generationId ?? undefined,
    localPath: sourcePath,
    tableName: props.docTableName,
    livePort: serverRunning ? port : null,
    fieldMappingByTable: props.fieldMappingByTable,
  };

  const copyAddress = () => void copyToClipboard(display, 'URL copied');

  const serverSection = isMcp ? (
    sourcePath ? (
      <Suspense fallback={muted('Loading…')}>
        <McpClientConfigCard
          bundleDir={sourcePath}
          bundleName={props.bundleName}
          dbConfig={{
            host: text(props.dbConfig.host),
            port: text(props.dbConfig.port),
            user: text(props.dbConfig.username),
            database: text(props.dbConfig.database),
            password: text(props.dbConfig.password),
          }}
        />
      </Suspense>
    ) : (
      muted('Generate an MCP bundle first to see client config.')
    )
  ) : serverRunning ? (
    <div className="space-y-2">
      <div className="flex flex-wrap items-center gap-2">
        {serverPort !== null && generationId && (
          <ExposureToggle
            serverKey={generationId}
            upstreamPort={serverPort}
            currentMode={exposureMode}
            onChange={props.onExposureChange}
          />
        )}
        <Button variant="destructive" size="sm" onClick={props.onStopServer}>
          Stop
        </Button>
      </div>
      {display && (
        <div className="flex items-center gap-2 rounded-md border px-3 py-1.5 font-mono text-sm">
          {exposureMode === 'local' ? <Lock className="h-4 w-4" /> : <Globe className="h-4 w-4" />}
          <span className="min-w-0 flex-1 truncate">{display}</span>
          {exposureMode === 'lan' && lanIp && publicPort !== null && (
            <LanQrPopover url={`http://${lanIp}:${publicPort}`} />
          )}
          <Button
            variant="ghost"
            size="icon"
            className="h-7 w-7"
            aria-label="Copy URL"
            disabled={exposureMode === 'lan' && !lanIp}
            onClick={copyAddress}
          >
            <Copy />
          </Button>
        </div>
      )}
      {noKey && (
        <p className="text-sm text-amber-600" data-testid="no-verification-key">
          {NO_VERIFICATION_KEY}
        </p>
      )}
    </div>
  ) : (
    <div className="space-y-2">
      {muted('Start a local preview to open interactive docs and try endpoints before publishing.')}
      <StartButton connectionStatus={props.connectionStatus} onStart={props.onStartServer} />
    </div>
  );

  return (
    <Card>
      <CardContent className="space-y-5 p-5">
        <div className="flex items-start justify-between gap-3">
          <div className="min-w-0">
            <h2 className="text-lg font-semibold">Preview</h2>
            <p className="truncate font-mono text-sm text-muted-foreground">{props.apiLabel}</p>
          </div>
          {serverRunning && port !== null && <OnlinePill serverRunning serverPort={port} />}
        </div>
        <Section title={isMcp ? 'MCP bundle' : 'Preview server'}>{serverSection}</Section>
        <Section title={(apiType && DOC_TITLES[apiType]) || 'Documentation'}>
          {docsAvailable && hasDocPanel(apiType) ? (
            <div className="dravin-preview-docs">
              <Suspense fallback={muted('Loading documentation…')}>
                <PreviewDocs
                  apiType={apiType}
                  docProps={docProps}
                  serverRunning={serverRunning}
                  base={base}
                  grpcTarget={port !== null ? `${linkHost}:${port}` : ''}
                  bundleName={props.bundleName}
                  dbPassword={text(props.dbConfig.password)}
                  onTestCompleted={props.onTestCompleted}
                />
              </Suspense>
            </div>
          ) : (
            muted(
              isMcp
                ? 'Generate the MCP bundle to view documentation.'
                : 'Start the preview server above to load interactive documentation and try endpoints.',
            )
          )}
        </Section>
      </CardContent>
    </Card>
  );
}

function PreviewDocs({
  apiType,
  docProps,
  serverRunning,
  base,
  grpcTarget,
  bundleName,
  dbPassword,
  onTestCompleted,
}: {
  apiType: string;
  docProps: DocPanelProps;
  serverRunning: boolean;
  base?: string;
  grpcTarget: string;
  bundleName: string;
  dbPassword: string;
  onTestCompleted?: (completion: unknown) => void;
}) {
  const Panel = docPanels[apiType];
  if (apiType === 'graphql') {
    return (
      <div className="grid gap-4 2xl:grid-cols-2">
        <Panel {...docProps} />
        {serverRunning ? (
          <div className="flex flex-col overflow-hidden rounded-md border">
            <p className="border-b px-3 py-1.5 font-mono text-xs text-muted-foreground">{`${base}/graphql`}</p>
            {/* The preview server's own page, on its own origin. */}
            <iframe
              title="GraphiQL"
              src={`${base}/graphql`}
              sandbox="allow-scripts allow-forms allow-same-origin"
              className="h-[36rem] w-full"
            />
          </div>
        ) : (
          muted('GraphiQL needs a running preview server.')
        )}
      </div>
    );
  }
  if (apiType === 'grpc') {
    return (
      <div className="grid gap-4 2xl:grid-cols-2">
        <Panel {...docProps} />
        {serverRunning ? (
          <Suspense fallback={muted('Loading tester…')}>
            <GrpcTester mode="embedded" targetUrl={grpcTarget} onTestCompleted={onTestCompleted} />
          </Suspense>
        ) : (
          muted('Start the preview server to use the gRPC tester.')
        )}
      </div>
    );
  }
  if (apiType === 'mcp') {
    return (
      <div className="space-y-3">
        <Panel {...docProps} />
        {docProps.localPath && (
          <Suspense fallback={muted('Loading…')}>
            <McpInspector
              bundleDir={docProps.localPath}
              bundleName={bundleName}
              dbPassword={dbPassword}
              onTestCompleted={onTestCompleted}
            />
          </Suspense>
        )}
      </div>
    );
  }
  return <Panel {...docProps} />;
}
