import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { downloadText } from '../../lib/downloadText';
import { Button, Input, Tabs, TabsContent, TabsList, TabsTrigger } from '../../ui';
import {
  addCase,
  deleteCase,
  exportCases,
  exportFileName,
  caseProblem,
  importCases,
  importSummary,
  listCases,
  listRecentCalls,
  watchRecentCalls,
  type RecentCall,
  type SavedCase,
} from './db';
import { errorMessage, requestText, type GrpcTesterStore } from './store';

/** Saved cases grouped by folder, groups in the order of their newest case. */
export function groupByFolder(cases: SavedCase[]): [string, SavedCase[]][] {
  const groups = new Map<string, SavedCase[]>();
  for (const c of cases) {
    const folder = typeof c.folder === 'string' && c.folder ? c.folder : '(no folder)';
    groups.set(folder, [...(groups.get(folder) ?? []), c]);
  }
  return [...groups];
}

/** The keys of a case's metadata whose values (credentials) were not kept, when there are any. */
function NotKeptNote({ c }: { c: SavedCase }) {
  const keys = Array.isArray(c.metadata)
    ? c.metadata
        .filter((row) => row?.value_not_kept)
        .map((row) => row.key)
        .join(', ')
    : '';
  return keys ? (
    <span className="text-xs font-normal text-muted-foreground">{keys}: value not kept</span>
  ) : null;
}

export function HistoryPanel({ store }: { store: GrpcTesterStore }) {
  const selectedMethod = useStore(store, (s) => s.selectedMethod);
  const [recent, setRecent] = useState<RecentCall[]>([]);
  const [saved, setSaved] = useState<SavedCase[]>([]);
  const [name, setName] = useState('');
  const [folder, setFolder] = useState('');
  const [exported, setExported] = useState<string | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const reload = useCallback(
    () =>
      Promise.all([listRecentCalls(), listCases()])
        .then(([calls, cases]) => {
          setRecent(calls);
          setSaved(cases);
        })
        .catch(() => undefined),
    [],
  );
  useEffect(() => {
    void reload();
    // the list follows each call, of this tester or another one of the page
    return watchRecentCalls(() => void listRecentCalls().then(setRecent, () => undefined));
  }, [reload]);

  const saveCurrent = async () => {
    const s = store.getState();
    if (!s.selectedMethod) return;
    let request: unknown = {};
    try {
      request = JSON.parse(s.requestJson);
    } catch {
      // an unparsable request is kept as an empty one
    }
    const now = Date.now();
    await addCase({
      schema_version: 1,
      name,
      ...(folder ? { folder } : {}),
      target_url: s.targetUrl,
      tls_enabled: s.tls.enabled,
      method: s.selectedMethod,
      request_json: request,
      metadata: s.metadata,
      deadline_ms: s.deadlineMs,
      created_at: now,
      updated_at: now,
    });
    setName('');
    setFolder('');
    await reload();
  };

  // A schema belongs to its method: another method goes without one until it is chosen.
  const selectLoaded = (method: string) => {
    const s = store.getState();
    if (s.selectedMethod !== method) s.setRequestSchema(null);
    s.setSelectedMethod(method);
  };

  const load = (c: SavedCase) => {
    // a case stored before imports were checked may not fit
    const problem = caseProblem(c);
    if (problem) {
      window.alert(`This saved case can't be loaded: ${problem}. Delete it with ×.`);
      return;
    }
    const s = store.getState();
    s.setTargetUrl(c.target_url);
    s.setTls({ enabled: c.tls_enabled });
    selectLoaded(c.method);
    s.setRequestJson(requestText(c.request_json));
    s.setMetadata(c.metadata);
    s.setDeadlineMs(c.deadline_ms);
  };

  const loadRecent = (call: RecentCall) => {
    const s = store.getState();
    s.setTargetUrl(call.target_url);
    selectLoaded(call.method);
    s.setRequestJson(requestText(call.request_json));
  };

  const onImport = async (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = '';
    if (!file) return;
    try {
      window.alert(importSummary(await importCases(await file.text())));
      await reload();
    } catch (error) {
      window.alert(`Import failed: ${(error as Error).message}`);
    }
  };

  const onExport = async () => {
    try {
      const text = await exportCases();
      const file = exportFileName(Date.now());
      downloadText(file, text, 'application/json');
      const count = (JSON.parse(text) as { cases: unknown[] }).cases.length;
      setExported(`Exported ${count} case(s) to your Downloads folder as ${file}.`);
    } catch (error) {
      setExported(`Export failed: ${errorMessage(error)}`);
    }
  };

  return (
    <div className="history-panel p-2 text-sm">
      <Tabs defaultValue="recent">
        <TabsList>
          <TabsTrigger value="recent">Recent ({recent.length})</TabsTrigger>
          <TabsTrigger value="saved">Saved ({saved.length})</TabsTrigger>
        </TabsList>
        <TabsContent value="recent" className="flex flex-col gap-1">
          {recent.length === 0 && <p className="text-muted-foreground">No recent calls.</p>}
          {recent.map((call) => (
            <Button
              key={call.id}
              variant="ghost"
              size="sm"
              className="justify-between"
              onClick={() => loadRecent(call)}
            >
              <span className="truncate font-mono">{call.method}</span>
              <span>
                {call.outcome_status} · {call.duration_ms}ms
              </span>
            </Button>
          ))}
        </TabsContent>
        <TabsContent value="saved" className="flex flex-col gap-1">
          <Input placeholder="case name" value={name} onChange={(e) => setName(e.target.value)} />
          <Input
            placeholder="folder (optional)"
            value={folder}
            onChange={(e) => setFolder(e.target.value)}
          />
          <div className="flex gap-1">
            <Button
              size="sm"
              disabled={!name || !selectedMethod}
              onClick={() => void saveCurrent()}
            >
              Save current
            </Button>
            <Button size="sm" variant="outline" onClick={() => void onExport()}>
              Export
            </Button>
            <Button size="sm" variant="outline" onClick={() => fileInput.current?.click()}>
              Import
            </Button>
            <input
              ref={fileInput}
              type="file"
              accept="application/json"
              hidden
              data-testid="import-cases"
              onChange={(e) => void onImport(e.target.files?.[0])}
            />
          </div>
          {exported && (
            <p role="status" className="text-xs text-muted-foreground">
              {exported}
            </p>
          )}
          {saved.length === 0 && <p className="text-muted-foreground">No saved cases.</p>}
          {groupByFolder(saved).map(([group, cases]) => (
            <details key={group} open>
              <summary>{group}</summary>
              {cases.map((c) => (
                <div key={c.id} className="flex items-center">
                  <Button
                    size="sm"
                    variant="ghost"
                    className="h-auto flex-1 flex-col items-start"
                    onClick={() => load(c)}
                  >
                    {String(c.name)}
                    <NotKeptNote c={c} />
                  </Button>
                  <Button
                    size="sm"
                    variant="ghost"
                    onClick={() => void deleteCase(c.id!).then(reload)}
                  >
                    ×
                  </Button>
                </div>
              ))}
            </details>
          ))}
        </TabsContent>
      </Tabs>
    </div>
  );
}
