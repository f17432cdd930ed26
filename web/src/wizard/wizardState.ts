import { createStore, type StoreApi } from 'zustand/vanilla';
import {
  emptyDbConfig,
  type ConnectionStatus,
  type ConnectionValidation,
  type DbConfig,
  type InsecureConnectionAck,
} from '../database/connection';
import type { ExposureMode } from '../servers/lanConsent';
import type { ServerConflictResult } from '../servers/ServerConflictDialog';
import type { AvailableTable } from './availableTable';
import type { FieldMappingByTable } from './fieldMapping/fieldMapping';
import { emptyAccessPolicy, type AccessPolicy } from './security/accessPolicy';
import { emptyMcpConfig, type McpConfig } from './security/mcpConfig';

export type TableMode = 'tables' | 'query';

export type GenerationResultRecord = Record<string, unknown>;

/** What a draft stores of one wizard run. */
export interface WizardState {
  currentStep: number;
  selectedDb: string | null;
  dbConfig: DbConfig;
  selectedSchemas: string[];
  tableMode: TableMode;
  selectedTables: string[];
  selectedColumnsByTable: Record<string, string[]>;
  fieldMappingByTable: FieldMappingByTable;
  customQuery: string;
  selectedApiType: string | null;
  selectedLanguage: string;
  mcpConfig: McpConfig;
  abacPolicy: AccessPolicy;
  insecureAck: InsecureConnectionAck | null;
  generated: boolean;
  result: GenerationResultRecord | null;
  bundleName: string;
  bundleNameDirty: boolean;
}

export const WIZARD_STATE_KEYS = [
  'currentStep',
  'selectedDb',
  'dbConfig',
  'selectedSchemas',
  'tableMode',
  'selectedTables',
  'selectedColumnsByTable',
  'fieldMappingByTable',
  'customQuery',
  'selectedApiType',
  'selectedLanguage',
  'mcpConfig',
  'abacPolicy',
  'insecureAck',
  'generated',
  'result',
  'bundleName',
  'bundleNameDirty',
] as const satisfies readonly (keyof WizardState)[];

export const initialWizardState = (): WizardState => ({
  currentStep: 0,
  selectedDb: null,
  dbConfig: emptyDbConfig(),
  selectedSchemas: [],
  tableMode: 'tables',
  selectedTables: [],
  selectedColumnsByTable: {},
  fieldMappingByTable: {},
  customQuery: '',
  selectedApiType: null,
  selectedLanguage: 'python',
  mcpConfig: emptyMcpConfig(),
  abacPolicy: emptyAccessPolicy(),
  insecureAck: null,
  generated: false,
  result: null,
  bundleName: '',
  bundleNameDirty: false,
});

/** The inputs and output an invalidation takes away, so that Undo can put them back. */
export const UNDO_KEYS = [
  'generated',
  'result',
  'selectedDb',
  'dbConfig',
  'bundleName',
  'bundleNameDirty',
  'selectedTables',
  'selectedApiType',
  'selectedColumnsByTable',
  'customQuery',
  'selectedSchemas',
  'selectedLanguage',
  'mcpConfig',
  'abacPolicy',
  'fieldMappingByTable',
] as const satisfies readonly (keyof WizardState)[];
export type UndoSnapshot = Pick<WizardState, (typeof UNDO_KEYS)[number]>;

/** Values of the page that no draft stores. */
export interface PageValues {
  connectionStatus: ConnectionStatus;
  validation: ConnectionValidation | null;
  availableSchemas: string[];
  schemasLoading: boolean;
  availableTables: AvailableTable[];
  tablesLoading: boolean;
  furthestStep: number;
  generating: boolean;
  durationMs: number | null;
  artifactZip: Uint8Array | null;
  artifactFiles: unknown[];
  filesLoading: boolean;
  /** The path whose file list was asked for last. */
  filesPath: string | null;
  previewRunning: boolean;
  serverPort: number | null;
  previewGenerationId: string | null;
  publicPort: number | null;
  exposureMode: ExposureMode;
  lanIp: string | null;
  serverConflict: ServerConflictResult | null;
  undoSnapshot: UndoSnapshot | null;
  undoBannerVisible: boolean;
  /** The custom query text whose preview last succeeded. */
  previewedQuery: string | null;
}

const initialPageValues = (): PageValues => ({
  connectionStatus: 'idle',
  validation: null,
  availableSchemas: [],
  schemasLoading: false,
  availableTables: [],
  tablesLoading: false,
  furthestStep: 0,
  generating: false,
  durationMs: null,
  artifactZip: null,
  artifactFiles: [],
  filesLoading: false,
  filesPath: null,
  previewRunning: false,
  serverPort: null,
  previewGenerationId: null,
  publicPort: null,
  exposureMode: 'local',
  lanIp: null,
  serverConflict: null,
  undoSnapshot: null,
  undoBannerVisible: false,
  previewedQuery: null,
});

export type WizardModel = WizardState & PageValues;
export type WizardPatch = Partial<WizardModel>;
export type WizardStore = StoreApi<WizardModel>;

/** One store per wizard page; the furthest step follows the current one. */
export function createWizardStore(): WizardStore {
  const store = createStore<WizardModel>()(() => ({
    ...initialWizardState(),
    ...initialPageValues(),
  }));
  store.subscribe((s) => {
    if (s.currentStep > s.furthestStep) store.setState({ furthestStep: s.currentStep });
  });
  return store;
}

export const pickWizardState = (model: WizardModel): WizardState => pick(model, WIZARD_STATE_KEYS);

const pick = <K extends keyof WizardModel>(model: WizardModel, keys: readonly K[]) =>
  Object.fromEntries(keys.map((k) => [k, model[k]])) as Pick<WizardModel, K>;

/** Clears generated output, keeping what it was made from for Undo. */
export function invalidateOutput(store: WizardStore): void {
  store.setState((s) => ({
    undoSnapshot: pick(s, UNDO_KEYS),
    undoBannerVisible: true,
    generated: false,
    result: null,
  }));
}

export function undoInvalidation(store: WizardStore): void {
  const snapshot = store.getState().undoSnapshot;
  if (!snapshot) return;
  store.setState({ ...snapshot, undoBannerVisible: false });
}
