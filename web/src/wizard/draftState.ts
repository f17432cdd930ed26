import { emptyDbConfig } from '../database/connection';
import { sanitizeDbConfig } from '../lib/draftSanitize';
import {
  initialWizardState,
  pickWizardState,
  WIZARD_STATE_KEYS,
  type WizardModel,
  type WizardPatch,
  type WizardState,
} from './wizardState';

/** What a draft stores of the wizard: its state with only the allowed connection fields. */
export function storedForm(model: WizardModel): Record<string, unknown> {
  const state = pickWizardState(model);
  return { ...state, dbConfig: sanitizeDbConfig(state.selectedDb, { ...state.dbConfig }) };
}

/** The wizard as a stored draft state leaves it: disconnected, with an empty password. */
export function patchFromDraft(stored: Record<string, unknown>, current: WizardModel): WizardPatch {
  const start = initialWizardState();
  const patch: Record<string, unknown> = {};
  for (const key of WIZARD_STATE_KEYS) {
    const value = stored[key];
    patch[key] = value === undefined || value === null ? start[key] : value;
  }
  if (stored.mcpConfig === undefined || stored.mcpConfig === null)
    patch.mcpConfig = current.mcpConfig;
  patch.selectedDb = stored.selectedDb ?? null;
  patch.insecureAck = stored.insecureAck ?? null;
  patch.result = stored.result ?? null;
  patch.dbConfig = { ...emptyDbConfig(), ...(stored.dbConfig as object), password: '' };
  const result = patch.result as WizardState['result'];
  return {
    ...(patch as Partial<WizardState>),
    connectionStatus: 'idle',
    validation: null,
    availableSchemas: [],
    availableTables: [],
    // What belonged to the page's previous output goes with it: the loaded draft brings its own.
    durationMs: null,
    artifactZip: null,
    artifactFiles: [],
    filesPath: null,
    undoSnapshot: null,
    undoBannerVisible: false,
    previewRunning: false,
    serverPort: null,
    publicPort: null,
    exposureMode: 'local',
    lanIp: null,
    serverConflict: null,
    previewedQuery: null,
    previewGenerationId: typeof result?.generation_id === 'string' ? result.generation_id : null,
  };
}
