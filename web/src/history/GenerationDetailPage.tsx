import { Suspense, lazy, useState } from 'react';
import { useParams } from 'react-router-dom';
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
  // Kept across the move to a regenerated generation, whose Server tab then shows.
  const [tab, setTab] = useState('overview');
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
