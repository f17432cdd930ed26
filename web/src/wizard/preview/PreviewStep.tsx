import { useEffect, useMemo } from 'react';
import { useStore } from 'zustand';
import { ServersStore, useServers } from '../../app/stores/servers';
import { ServerConflictDialog } from '../../servers/ServerConflictDialog';
import { connectionParams } from '../../database/connection';
import { requireConnection } from '../requireConnection';
import { tablePart } from '../availableTable';
import { effectiveApiName } from '../steps';
import type { WizardModel, WizardStore } from '../wizardState';
import { PreviewPanel } from './PreviewPanel';
import { createPreviewServer, type PreviewInputs, type PreviewServer } from './previewServer';

const typeSuffix = (apiType: string | null) => (apiType ? ` (${apiType.toUpperCase()})` : '');
const text = (value: unknown) => (typeof value === 'string' && value ? value : undefined);

function previewInputs(
  s: WizardModel,
  draftName: string | null,
  openReconnect: () => void,
  store: WizardStore,
): PreviewInputs {
  const apiName = effectiveApiName(s);
  const { databaseType, connectionParams: params } = connectionParams(
    s.selectedDb ?? '',
    s.dbConfig,
  );
  return {
    apiName,
    apiType: s.selectedApiType,
    requireConnection: () => requireConnection(store, openReconnect),
    conflictInputs: {
      db_kind: s.selectedDb,
      db_host: s.dbConfig.host,
      db_name: s.dbConfig.database,
      tables: s.selectedTables,
      api_type: s.selectedApiType,
    },
    displayName:
      draftName && !draftName.startsWith('Untitled')
        ? draftName
        : `${apiName}${typeSuffix(s.selectedApiType)}`,
    dbConfig: { ...params, database_type: databaseType },
  };
}

/**
 * The page's preview server: its sequences, kept in line with the running servers while
 * the page is shown. The page's values are read at the moment of each action.
 */
export function usePreviewServer(
  store: WizardStore,
  draftName: string | null,
  openReconnect: () => void,
): PreviewServer {
  // Rebuilt when the draft's name changes; the start guard belongs to the page's store.
  const preview = useMemo(
    () =>
      createPreviewServer(store, () =>
        previewInputs(store.getState(), draftName, openReconnect, store),
      ),
    [store, draftName, openReconnect],
  );
  useServers();
  useEffect(() => {
    const sync = () => preview.sync(ServersStore.getState().servers);
    sync();
    const offServers = ServersStore.subscribe((st, prev) => st.servers !== prev.servers && sync());
    const offPage = store.subscribe(
      (st, prev) =>
        (st.selectedTables !== prev.selectedTables ||
          st.bundleName !== prev.bundleName ||
          st.selectedApiType !== prev.selectedApiType ||
          st.previewGenerationId !== prev.previewGenerationId) &&
        sync(),
    );
    return () => {
      offServers();
      offPage();
    };
  }, [preview, store]);
  return preview;
}

function apiLabel(s: WizardModel, shownPort: number | null): string {
  const name = text(s.result?.api_name) ?? text(s.bundleName) ?? text(s.selectedTables[0]) ?? '—';
  const port = s.serverPort !== null && shownPort !== null ? ` · :${shownPort}` : '';
  return `${name} (${(s.selectedApiType ?? '').toUpperCase()})${port}`;
}

export function PreviewStep({ store, preview }: { store: WizardStore; preview: PreviewServer }) {
  const s = useStore(store);
  const first = s.selectedTables[0];
  return (
    <PreviewPanel
      isCloud={false}
      apiType={s.selectedApiType}
      apiLabel={apiLabel(s, s.publicPort ?? s.serverPort)}
      generationId={s.previewGenerationId}
      sourcePath={text(s.result?.source_path)}
      docTableName={effectiveApiName(s) || (first ? tablePart(first) : '') || 'resource'}
      fieldMappingByTable={s.fieldMappingByTable}
      serverRunning={s.previewRunning}
      serverPort={s.serverPort}
      publicPort={s.publicPort}
      exposureMode={s.exposureMode}
      lanIp={s.lanIp}
      connectionStatus={s.connectionStatus}
      bundleName={text(s.bundleName) ?? text(s.result?.api_name) ?? 'mcp_bundle'}
      dbConfig={{
        host: s.dbConfig.host,
        port: s.dbConfig.port,
        username: s.dbConfig.username,
        database: s.dbConfig.database,
        password: s.dbConfig.password,
      }}
      onStartServer={() => void preview.start()}
      onStopServer={() => void preview.stop()}
      onExposureChange={preview.setExposure}
    />
  );
}

/** The page's conflict question before a start. */
export function PreviewConflict({
  store,
  preview,
}: {
  store: WizardStore;
  preview: PreviewServer;
}) {
  const conflict = useStore(store, (s) => s.serverConflict);
  if (!conflict) return null;
  return (
    <ServerConflictDialog
      result={conflict}
      onAction={(action) => void preview.answerConflict(action)}
      onClose={preview.closeConflict}
    />
  );
}
