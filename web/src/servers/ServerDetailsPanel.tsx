import {
  AlertTriangle,
  BookOpen,
  ExternalLink,
  FileText,
  FlaskConical,
  RotateCw,
  Square,
  type LucideIcon,
} from 'lucide-react';
import { memo, type ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { ApiError, HistoryClient, type GenerationRecord } from '../api';
import type { ServerEntry } from '../app/stores/servers';
import { useLoaded } from '../lib/useLoaded';
import { joinClasses } from '../ui';
import { firstSelectedTable } from '../docs/firstSelectedTable';
import { ArtifactManifestCard } from '../wizard/result/ArtifactManifestCard';
import { buildApiSurfaces, summarizeSurfaces, type ApiSurface } from './apiSurfaces';
import { docsRoute, sourceLine, testerRoute } from './generationFacts';
import { formatUptime, isDrifted, openInNewWindow, rowKey, shownMode } from './serverEntry';
import { messageOf } from '../lib/errorText';

interface ServerDetailsPanelProps {
  server: ServerEntry;
  onOpen?: () => void;
  onStop(): void;
  onRestart(): void;
}

const NOT_RECORDED = 'Details not yet recorded — generation row will appear after the next sync.';

async function loadRecord({ key }: { key: string }) {
  try {
    return { record: await HistoryClient.get(key) };
  } catch (error) {
    const code =
      error instanceof ApiError ? error.code : error instanceof Error ? error.message : undefined;
    if (code === 'internal') return { error: NOT_RECORDED };
    return { error: messageOf(error) };
  }
}

const actionClass = 'inline-flex items-center gap-1 text-xs font-medium hover:underline';

function Action({
  icon: Icon,
  tone,
  onClick,
  children,
}: {
  icon: LucideIcon;
  tone?: string;
  onClick(): void;
  children: ReactNode;
}) {
  return (
    <button type="button" className={joinClasses(actionClass, tone)} onClick={onClick}>
      <Icon className="h-3.5 w-3.5" />
      {children}
    </button>
  );
}

function Caption({ children }: { children: ReactNode }) {
  return (
    <p className="mb-1 font-mono text-[10px] uppercase tracking-widest text-muted-foreground">
      {children}
    </p>
  );
}

function ColumnCount({ surface }: { surface: ApiSurface }) {
  const n = surface.columns.length;
  return (
    <span className="ml-1 text-[10px] text-muted-foreground">
      {n} col{n === 1 ? '' : 's'}
      {surface.totalColumns !== undefined &&
        surface.totalColumns > n &&
        ` of ${surface.totalColumns}`}
    </span>
  );
}

function SurfaceLine({ surface }: { surface: ApiSurface }) {
  const isTable = surface.kind === 'table';
  return (
    <div className="contents font-mono text-xs">
      <span
        className={joinClasses(
          'h-fit rounded px-1.5 py-0.5 text-[10px]',
          isTable ? 'bg-muted text-muted-foreground' : 'bg-primary/15 text-primary',
        )}
      >
        {isTable ? 'Table' : 'Query'}
      </span>
      <span>
        {surface.name}
        {(isTable || surface.columns.length > 0) && <ColumnCount surface={surface} />}
      </span>
      <span className="min-w-0">
        {surface.columns.length > 0 ? (
          surface.columns.map((c, i) => (
            <span key={`${i}:${c}`}>
              {i > 0 && ' · '}
              <span className={joinClasses(surface.primaryKeys?.includes(c) && 'text-primary')}>
                {c}
              </span>
            </span>
          ))
        ) : (
          <span className="italic text-muted-foreground">
            {isTable
              ? 'no columns recorded'
              : surface.sql
                ? ''
                : 'SQL not stored on this generation'}
          </span>
        )}
        {!isTable && surface.sql && (
          <pre className="mt-1 max-h-48 overflow-auto whitespace-pre-wrap rounded bg-muted p-2">
            {surface.sql.trim()}
          </pre>
        )}
      </span>
    </div>
  );
}

// The record stays the same object while the panel is open; each poll's new entry does not
// rebuild its surfaces.
const Surfaces = memo(function Surfaces({ record }: { record: GenerationRecord }) {
  const surfaces = buildApiSurfaces(record);
  if (surfaces.length === 0)
    return (
      <p className="text-sm text-muted-foreground">No resources recorded for this generation.</p>
    );
  const summary = summarizeSurfaces(surfaces);
  return (
    <div>
      <Caption>
        API surfaces · <strong>{summary.count}</strong> · {summary.label} · {summary.totalColumns}{' '}
        columns
      </Caption>
      <div className="grid grid-cols-[auto_auto_minmax(0,1fr)] gap-x-3 gap-y-1.5">
        {surfaces.map((s, i) => (
          <SurfaceLine key={`${i}:${s.name}`} surface={s} />
        ))}
      </div>
    </div>
  );
});

const capitalized = (value: string) => value.charAt(0).toUpperCase() + value.slice(1);

export function ServerDetailsPanel({ server, onOpen, onStop, onRestart }: ServerDetailsPanelProps) {
  const key = rowKey(server);
  const { value: loaded } = useLoaded(
    { key, generationId: server.generation_id, serverKey: server.server_key },
    loadRecord,
  );
  const record = loaded && 'record' in loaded ? loaded.record : undefined;
  const docs = record && docsRoute(record);
  const tester = record && testerRoute(record);
  const mode = shownMode(server);
  const logPath = typeof server.log_path === 'string' ? server.log_path : '';
  const facts: [string, unknown][] = [
    ['Port', server.port ?? '—'],
    ['PID', server.pid ?? '—'],
    ['Mode', mode],
    ['Uptime', typeof server.uptime_s === 'number' ? formatUptime(server.uptime_s) : '—'],
  ];

  return (
    <div className="space-y-3 border-b bg-muted/30 px-4 py-3">
      <div className="flex items-center justify-end gap-3 border-b border-dashed pb-2">
        {onOpen && (
          <Action icon={ExternalLink} tone="text-primary" onClick={onOpen}>
            Open
          </Action>
        )}
        <Action icon={RotateCw} onClick={onRestart}>
          Restart
        </Action>
        <Action icon={FileText} onClick={() => logPath && openInNewWindow(`file://${logPath}`)}>
          Logs
        </Action>
        {docs && (
          <Link to={docs} className={actionClass}>
            <BookOpen className="h-3.5 w-3.5" />
            Docs
          </Link>
        )}
        {tester && (
          <Link to={tester} className={joinClasses(actionClass, 'text-primary')}>
            <FlaskConical className="h-3.5 w-3.5" />
            Test
          </Link>
        )}
        <span aria-hidden className="h-4 w-px bg-border" />
        <Action icon={Square} tone="text-destructive" onClick={onStop}>
          Stop
        </Action>
      </div>
      {record && (
        <ArtifactManifestCard
          generationId={record.generationId ?? '—'}
          apiName={
            record.bundleName ||
            record.endpointName ||
            firstSelectedTable(record.tableSelections) ||
            'preview'
          }
          apiType={record.generatorType ?? ''}
          dbKind={record.dbKind || undefined}
          bundleDigest={record.generationHash || undefined}
          artifactPath={record.localPath || undefined}
          isCloud={record.source !== 'local'}
        />
      )}
      <div className="grid grid-cols-[1.4fr_1fr] gap-6">
        <div className="space-y-2">
          {!loaded ? (
            <p className="text-sm text-muted-foreground">Loading resources…</p>
          ) : 'error' in loaded ? (
            <p className="text-sm text-destructive">
              Failed to load generation details: {loaded.error}
            </p>
          ) : (
            <Surfaces record={loaded.record} />
          )}
          {mode === 'lan' && typeof server.lan_ip === 'string' && server.lan_ip && (
            <p className="rounded-md border border-emerald-500/40 bg-emerald-500/10 px-3 py-2 text-sm text-emerald-700 dark:text-emerald-300">
              LAN:{' '}
              <strong>
                http://{server.lan_ip}:{String(server.public_port ?? server.port)}
              </strong>
            </p>
          )}
          {isDrifted(server) && (
            <p className="flex items-center gap-2 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-700 dark:text-amber-300">
              <AlertTriangle className="h-4 w-4" />
              Code drifted since this server started.
            </p>
          )}
        </div>
        <div className="space-y-3 text-sm">
          <div>
            <Caption>Process</Caption>
            <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-0.5">
              {facts.map(([label, value]) => (
                <div key={label} className="contents">
                  <dt className="text-muted-foreground">{label}</dt>
                  <dd className="font-mono">{capitalized(String(value))}</dd>
                </div>
              ))}
            </dl>
          </div>
          {record && (
            <div>
              <Caption>Source</Caption>
              <p className="font-mono text-xs" data-support-redact>
                {sourceLine(record) ?? (record.dbKind || 'unknown')}
              </p>
              {record.localPath && (
                <p className="break-all font-mono text-xs text-muted-foreground">
                  {record.localPath}
                </p>
              )}
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
