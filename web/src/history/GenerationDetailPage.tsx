import { Suspense, lazy, useState } from 'react';
import { useLocation, useParams } from 'react-router-dom';
import { HistoryClient, type GenerationRecord } from '../api';
import { PageShell } from '../app/PageShell';
import { GeneratedFilesBrowser } from '../docs/GeneratedFilesBrowser';
import { preloadDocPanel } from '../docs/docPanels';
import { GenerationDocsTab } from '../docs/GenerationDocsTab';
import { useLoaded } from '../lib/useLoaded';
import { Tabs, TabsContent, TabsList, TabsTrigger } from '../ui';
import { GenerationOverviewTab } from './GenerationOverviewTab';
import { PreviewServerTab } from './PreviewServerTab';
import { messageOf } from '../lib/errorText';

// xterm loads only when the Logs tab is first shown.
const LogTailTerminal = lazy(() => import('./LogTailTerminal'));

type Loaded = { record: GenerationRecord } | { error: string };

const loadRecord = (generationId: string): Promise<Loaded> =>
  HistoryClient.get(generationId).then(
    (record) => ({ record }),
    (error: unknown) => ({
      error: (error instanceof Error ? messageOf(error) : '') || 'Failed to load record',
    }),
  );

export default function GenerationDetailPage() {
  const { generationId = '' } = useParams();
  const { loaded, value } = useLoaded(generationId, loadRecord);
  const location = useLocation();
  // The tab chosen on a generation; another generation opens on its overview, except the one a
  // regeneration of it moved to (`keepTabOf` in the move's state), whose Server tab then shows.
  const [chosen, setChosen] = useState({ of: generationId, tab: 'overview' });
  const keepTabOf = (location.state as { keepTabOf?: unknown } | null)?.keepTabOf;
  const tab = chosen.of === generationId || chosen.of === keepTabOf ? chosen.tab : 'overview';
  const setTab = (next: string) => setChosen({ of: generationId, tab: next });
  if (value && 'error' in value) return <p className="text-sm text-destructive">{value.error}</p>;
  if (!loaded || !value) return <p className="text-sm text-muted-foreground">Loading…</p>;
  const { record } = value;
  return (
    <PageShell
      title={record.displayName || record.generationId}
      description={`${(record.generatorType ?? '').toUpperCase()} · ${record.dbKind ?? ''} · ${record.status ?? ''}`}
    >
      <Tabs value={tab} onValueChange={setTab}>
        <TabsList>
          <TabsTrigger value="overview">Overview</TabsTrigger>
          {/* Pointing at the tab loads its panel's chunk ahead of the click. */}
          <TabsTrigger
            value="docs"
            onPointerEnter={() => preloadDocPanel(record.generatorType)}
            onFocus={() => preloadDocPanel(record.generatorType)}
          >
            Docs
          </TabsTrigger>
          <TabsTrigger value="code">Code</TabsTrigger>
          <TabsTrigger value="logs">Logs</TabsTrigger>
          <TabsTrigger value="server">Server</TabsTrigger>
        </TabsList>
        <TabsContent value="overview">
          <GenerationOverviewTab record={record} />
        </TabsContent>
        <TabsContent value="docs">
          <GenerationDocsTab record={record} />
        </TabsContent>
        <TabsContent value="code">
          <GeneratedFilesBrowser record={record} />
        </TabsContent>
        <TabsContent value="logs">
          <Suspense fallback={<p className="text-sm text-muted-foreground">Loading…</p>}>
            <LogTailTerminal record={record} />
          </Suspense>
        </TabsContent>
        <TabsContent value="server">
          <PreviewServerTab record={record} />
        </TabsContent>
      </Tabs>
    </PageShell>
  );
}
