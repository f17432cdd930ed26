import { RefreshCw } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useStore } from 'zustand';
import { CommandClient } from '../api';
import { ConnectionForm } from '../database/ConnectionForm';
import type { DbConfig } from '../database/connection';
import { DatabasePicker } from '../database/DatabasePicker';
import { defaultPortOf } from '../database/databaseCatalog';
import { Button, Card, CardContent } from '../ui';
import { ApiTypeStep } from './ApiTypeStep';
import { testConnection, reconnect } from './connectionTest';
import { DataSourceStep } from './DataSourceStep';
import { FieldMappingStep } from './fieldMapping/FieldMappingStep';
import type { FieldMappingByTable } from './fieldMapping/fieldMapping';
import {
  wizardConflicts,
  withoutConflict,
  type MappingConflict,
} from './fieldMapping/mappingConflicts';
import { generate } from './generate';
import { GenerateStep } from './GenerateStep';
import { InputInvalidationGuard } from './inputInvalidationGuard';
import { InvalidationUndoBanner } from './InvalidationUndoBanner';
import { ReconnectCard } from './ReconnectCard';
import { ReconnectDatabaseDialog } from './ReconnectDatabaseDialog';
import { PreviewConflict, PreviewStep, usePreviewServer } from './preview/PreviewStep';
import { requireConnection } from './requireConnection';
import { RestartNeededDialog } from './RestartNeededDialog';
import { syncSelection } from './selectionUpkeep';
import { SecurityPolicyStep } from './security/SecurityPolicyStep';
import {
  autoBundleName,
  canMoveOn,
  GENERATE_STEP,
  isReachable,
  LAST_STEP,
  nextBlocker,
  PREVIEW_STEP,
} from './steps';
import { listTables, refreshTables } from './tableListing';
import { useArtifactFiles } from './useArtifactFiles';
import { PublishStep } from '../cloud/PublishStep';
import { sanitizeDbConfig } from '../lib/draftSanitize';
import { useWizardDraft } from './useWizardDraft';
import { WizardFooter } from './WizardFooter';
import { WizardStepper } from './WizardStepper';
import {
  createWizardStore,
  invalidateOutput,
  undoInvalidation,
  type TableMode,
  type WizardModel,
  type WizardPatch,
} from './wizardState';

// Fields whose change alters what was generated from; the password alone never does.
const CONNECTION_KEYS: (keyof DbConfig)[] = [
  'host',
  'port',
  'database',
  'username',
  'region',
  'accessKeyId',
  'secretAccessKey',
  'account',
  'warehouse',
  'schema',
  'role',
  'useSsl',
];
const onlyPasswordDiffers = (a: DbConfig, b: DbConfig) =>
  CONNECTION_KEYS.every((k) => a[k] === b[k]);

export default function DravinWizard() {
  const [store] = useState(createWizardStore);
  const s = useStore(store);
  const [restartAsk, setRestartAsk] = useState<((yes: boolean) => void) | null>(null);
  const [reconnectOpen, setReconnectOpen] = useState(false);
  const [hvState, setHvState] = useState<{ publishState: string; saveState: string }>({
    publishState: 'idle',
    saveState: 'idle',
  });
  const openReconnect = useCallback(() => setReconnectOpen(true), []);
  const draft = useWizardDraft(store);
  useArtifactFiles(store);
  const preview = usePreviewServer(store, draft.draftName, openReconnect);

  const guard = InputInvalidationGuard({
    isGenerated: s.generated,
    previewRunning: s.previewRunning,
    onInvalidate: () => invalidateOutput(store),
    onConfirmNeeded: () =>
      new Promise<boolean>((resolve) => {
        // One question at a time: a newer change drops the pending one.
        setRestartAsk((previous: ((yes: boolean) => void) | null) => {
          previous?.(false);
          // The state is the answering function itself, not a thunk that yields it.
          return (yes: boolean) => resolve(yes);
        });
      }),
  });
  const answerRestart = (yes: boolean) => {
    restartAsk?.(yes);
    setRestartAsk(null);
    if (yes) void preview.stop();
  };
  const set = (patch: WizardPatch) => store.setState(patch);
  const guarded = <T,>(apply: (value: T) => void) => guard(apply);
  // A setter of a value or of a function of the current one; a change to the same value is none.
  const guardedKey =
    <K extends 'mcpConfig' | 'abacPolicy'>(key: K) =>
    (next: WizardModel[K] | ((current: WizardModel[K]) => WizardModel[K])) => {
      const current = store.getState()[key];
      const value = typeof next === 'function' ? next(current) : next;
      if (value !== current) void guarded((v: WizardModel[K]) => set({ [key]: v }))(value);
    };

  const chooseEngine = async (engine: string) => {
    const applied = await guarded((id: string) =>
      store.setState((st) => ({
        selectedDb: id,
        dbConfig: { ...st.dbConfig, port: defaultPortOf(id) },
        connectionStatus: 'idle',
        insecureAck: null,
      })),
    )(engine);
    if (applied) await draft.onEngineChosen(engine);
  };
  const editConnection = (config: DbConfig) => {
    if (onlyPasswordDiffers(config, s.dbConfig)) set({ dbConfig: config });
    else void guarded((c: DbConfig) => set({ dbConfig: c }))(config);
  };
  const toggleTable = guarded((qualified: string) =>
    store.setState((st) => {
      const columns = { ...st.selectedColumnsByTable };
      delete columns[qualified];
      const selectedTables = st.selectedTables.includes(qualified)
        ? st.selectedTables.filter((t) => t !== qualified)
        : [...st.selectedTables, qualified];
      return { selectedTables, selectedColumnsByTable: columns };
    }),
  );
  const changeColumns = (qualified: string, columns: string[] | undefined) => {
    const next = { ...store.getState().selectedColumnsByTable };
    if (columns?.length) next[qualified] = columns;
    else delete next[qualified];
    void guarded((map: Record<string, string[]>) => set({ selectedColumnsByTable: map }))(next);
  };
  // A test empties the table and column choice, so after a generation it is a guarded change.
  const retest = guarded(() => void testConnection(store));
  const setMappings = guarded((v: FieldMappingByTable) => set({ fieldMappingByTable: v }));
  const conflicts = wizardConflicts(s);
  const removeMappingEntry = (c: MappingConflict) =>
    void setMappings(withoutConflict(store.getState().fieldMappingByTable, c));
  const columnsLoaded = useCallback(
    (qualified: string, names: string[], types: Record<string, string>) =>
      store.setState((st) => ({
        availableTables: st.availableTables.some((t) => t.qualified === qualified)
          ? st.availableTables.map((t) =>
              t.qualified === qualified ? { ...t, columns: names, columnTypes: types } : t,
            )
          : st.availableTables,
      })),
    [store],
  );

  // The table list follows the connection, the schemas and the fields of the cache key.
  const { connectionStatus, selectedSchemas } = s;
  const { host, port, database, username } = s.dbConfig;
  useEffect(() => {
    void listTables(store);
  }, [store, connectionStatus, selectedSchemas, host, port, database, username]);

  // Selection upkeep: the per-table records and the automatic bundle name.
  const { selectedTables, bundleNameDirty } = s;
  useEffect(() => {
    store.setState((st) => syncSelection(selectedTables, st));
    if (bundleNameDirty) return;
    let live = true;
    void autoBundleName(selectedTables).then((name) => {
      if (live && !store.getState().bundleNameDirty) store.setState({ bundleName: name });
    });
    return () => {
      live = false;
    };
  }, [store, selectedTables, bundleNameDirty]);

  const publishBusy =
    hvState.publishState === 'publishing' ||
    hvState.publishState === 'success' ||
    hvState.saveState === 'saving';
  const reachable = (k: number) => isReachable(k, { ...s, publishBusy });
  const goTo = (k: number) => set({ currentStep: k });
  const next = () => {
    const step = s.currentStep;
    if (step === 2 && s.tableMode === 'query' && !requireConnection(store, openReconnect)) return;
    if (step === GENERATE_STEP && !s.generated) {
      void generate(store, openReconnect);
      return;
    }
    if (step < LAST_STEP) goTo(step + 1);
  };

  // Each step opens at its top, not where the previous one was scrolled to.
  const bodyRef = useRef<HTMLDivElement>(null);
  const shownStep = s.currentStep;
  useEffect(() => {
    if (bodyRef.current) bodyRef.current.scrollTop = 0;
  }, [shownStep]);

  const engineChosen = s.selectedDb !== null;
  const body = s.currentStep;

  return (
    <div className="flex h-full flex-col">
      <div className="pb-3">
        <h1 className="text-2xl font-semibold">API Dravin</h1>
        <p className="text-sm text-muted-foreground">
          Generate APIs from your local databases — offline, air-gapped.
        </p>
      </div>
      <div
        ref={bodyRef}
        data-testid="wizard-body"
        className="min-h-0 flex-1 space-y-4 overflow-y-auto pb-4"
      >
        {draft.banner}
        {s.undoBannerVisible && (
          <InvalidationUndoBanner
            onUndo={() => undoInvalidation(store)}
            onDismiss={() => set({ undoBannerVisible: false })}
          />
        )}
        {draft.importBanner}
        <WizardStepper currentStep={s.currentStep} reachable={reachable} onStep={goTo} />
        {body === 0 && (
          <DatabasePicker selectedDb={s.selectedDb} onSelect={(e) => void chooseEngine(e)} />
        )}
        {body === 1 && engineChosen && (
          <div className="space-y-4">
            {draft.draftId !== null &&
              s.connectionStatus !== 'success' &&
              s.dbConfig.host !== '' && (
                <ReconnectCard
                  engine={s.selectedDb}
                  host={s.dbConfig.host}
                  port={s.dbConfig.port}
                  database={s.dbConfig.database}
                  username={s.dbConfig.username}
                  onReconnect={openReconnect}
                />
              )}
            <ConnectionForm
              selectedDb={s.selectedDb ?? ''}
              config={s.dbConfig}
              onChange={editConnection}
              connectionStatus={s.connectionStatus}
              onTestConnection={() => void retest(undefined)}
              validation={s.validation}
              availableSchemas={s.availableSchemas}
              schemasLoading={s.schemasLoading}
              selectedSchemas={s.selectedSchemas}
              onSelectedSchemasChange={(list) =>
                void guarded((v: string[]) => set({ selectedSchemas: v }))(list)
              }
              insecureAck={s.insecureAck}
              onInsecureAck={(ack) => set({ insecureAck: ack })}
            />
          </div>
        )}
        {body === 2 && engineChosen && (
          <div className="space-y-2">
            {s.tableMode === 'tables' && (
              <div className="flex justify-end">
                <Button
                  variant="outline"
                  size="sm"
                  title="Re-introspect tables (bypass schema cache)"
                  disabled={s.tablesLoading || s.connectionStatus !== 'success'}
                  onClick={() =>
                    requireConnection(store, openReconnect) && void refreshTables(store)
                  }
                >
                  <RefreshCw className={s.tablesLoading ? 'animate-spin' : undefined} />
                  Refresh
                </Button>
              </div>
            )}
            <DataSourceStep
              selectedDb={s.selectedDb}
              tableMode={s.tableMode}
              onTableModeChange={(mode: TableMode) => set({ tableMode: mode })}
              selectedTables={s.selectedTables}
              onToggleTable={(q) => void toggleTable(q)}
              customQuery={s.customQuery}
              onCustomQueryChange={(q) => void guarded((v: string) => set({ customQuery: v }))(q)}
              onQueryPreviewed={(q) => set({ previewedQuery: q })}
              availableTables={s.availableTables}
              loadingTables={s.tablesLoading}
              selectedSchemas={s.selectedSchemas}
              selectedColumnsByTable={s.selectedColumnsByTable}
              onColumnsChange={changeColumns}
              onColumnsLoaded={columnsLoaded}
            />
          </div>
        )}
        {body === 3 && (
          <FieldMappingStep
            selectedTables={s.selectedTables}
            availableTables={s.availableTables}
            selectedColumnsByTable={s.selectedColumnsByTable}
            tableMode={s.tableMode}
            fieldMappingByTable={s.fieldMappingByTable}
            setFieldMappingByTable={(map) => void setMappings(map)}
            conflicts={conflicts}
          />
        )}
        {body === 4 && (
          <ApiTypeStep
            apiType={s.selectedApiType}
            onApiTypeChange={(t) => void guarded((v: string) => set({ selectedApiType: v }))(t)}
            language={s.selectedLanguage}
            onLanguageChange={(l) => void guarded((v: string) => set({ selectedLanguage: v }))(l)}
          />
        )}
        {body === 5 && (
          <SecurityPolicyStep
            selectedTables={s.selectedTables}
            availableTables={s.availableTables}
            apiType={s.selectedApiType}
            tableMode={s.tableMode}
            config={s.mcpConfig}
            setConfig={guardedKey('mcpConfig')}
            policy={s.abacPolicy}
            setPolicy={guardedKey('abacPolicy')}
            prefillPolicy={(next) =>
              store.setState((st) => ({
                abacPolicy: typeof next === 'function' ? next(st.abacPolicy) : next,
              }))
            }
            getPolicyFoundation={CommandClient.policyFoundation.get}
            mappingConflicts={conflicts}
            fieldMappingByTable={s.fieldMappingByTable}
            onRemoveMappingEntry={removeMappingEntry}
            savePolicyFoundation={CommandClient.policyFoundation.save}
          />
        )}
        {body === 6 && (
          <GenerateStep
            {...s}
            onBundleNameChange={(name) => set({ bundleName: name, bundleNameDirty: true })}
            onStartPreview={() => goTo(PREVIEW_STEP)}
            onSendToHV={() => goTo(LAST_STEP)}
          />
        )}
        {body === 7 &&
          (s.generated ? (
            <PreviewStep store={store} preview={preview} />
          ) : (
            <Card>
              <CardContent className="p-6 text-sm text-muted-foreground">
                Complete the Generate step first to enable preview.
              </CardContent>
            </Card>
          ))}
        {body === 8 && s.generated && (
          <PublishStep
            artifactZip={s.artifactZip}
            artifactPath={
              typeof s.result?.artifact_path === 'string' ? s.result.artifact_path : null
            }
            files={s.artifactFiles as { content?: string }[]}
            apiType={s.selectedApiType ?? ''}
            language={s.selectedLanguage}
            selectedDb={s.selectedDb ?? ''}
            deploymentTarget="desktop"
            tables={s.selectedTables}
            bundleName={s.bundleName || null}
            draftId={draft.draftId ?? ''}
            wizardState={{
              selectedDb: s.selectedDb,
              dbConfig: sanitizeDbConfig(s.selectedDb, { ...s.dbConfig }),
              selectedSchemas: s.selectedSchemas,
              tableMode: s.tableMode,
              selectedTables: s.selectedTables,
              selectedApiType: s.selectedApiType,
              selectedLanguage: s.selectedLanguage,
              bundleName: s.bundleName,
              customQuery: s.customQuery,
              mcpConfig: s.mcpConfig,
              deploymentTarget: 'desktop',
            }}
            onExit={() => goTo(PREVIEW_STEP)}
            onHvStateChange={setHvState}
          />
        )}
      </div>
      <WizardFooter
        currentStep={s.currentStep}
        canMoveOn={canMoveOn(s.currentStep, s)}
        blocker={nextBlocker(s.currentStep, s)}
        backDisabled={s.currentStep === 0 || (s.currentStep === LAST_STEP && publishBusy)}
        testing={s.connectionStatus === 'testing'}
        schemasLoading={s.schemasLoading}
        tablesLoading={s.tablesLoading}
        generating={s.generating}
        generated={s.generated}
        filesLoading={s.filesLoading}
        onBack={() => goTo(s.currentStep - 1)}
        onNext={next}
      />
      <RestartNeededDialog
        open={restartAsk !== null}
        port={s.serverPort}
        onConfirm={() => answerRestart(true)}
        onCancel={() => answerRestart(false)}
      />
      <ReconnectDatabaseDialog
        open={reconnectOpen}
        engine={s.selectedDb}
        config={s.dbConfig}
        onSubmit={async (password) => {
          setReconnectOpen(false);
          await reconnect(store, password);
        }}
        onCancel={() => {
          setReconnectOpen(false);
          draft.detach();
        }}
      />
      {draft.dialogs}
      <PreviewConflict store={store} preview={preview} />
    </div>
  );
}
