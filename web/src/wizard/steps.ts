import { isUnencrypted } from '../database/connection';
import { tablePart } from './availableTable';
import type { WizardModel } from './wizardState';

export const STEP_LABELS = [
  'Select Database',
  'Configuration',
  'Select Tables',
  'Field Mapping',
  'API Type',
  'Security & Policy',
  'Generate',
  'Preview',
  'Publish',
] as const;

export const LAST_STEP = STEP_LABELS.length - 1;
export const PREVIEW_STEP = 7;
export const GENERATE_STEP = 6;

type GateInput = Pick<
  WizardModel,
  | 'selectedDb'
  | 'connectionStatus'
  | 'selectedSchemas'
  | 'validation'
  | 'insecureAck'
  | 'tableMode'
  | 'customQuery'
  | 'previewedQuery'
  | 'selectedTables'
  | 'selectedApiType'
>;

/** What the given step still needs before the user can move on; null when nothing. */
export function nextBlocker(step: number, s: GateInput): string | null {
  switch (step) {
    case 0:
      return s.selectedDb === null ? 'Choose a database engine to continue.' : null;
    case 1:
      if (s.connectionStatus !== 'success') return 'Validate the connection to continue.';
      if (s.selectedSchemas.length === 0) return 'Pick at least one schema to continue.';
      return isUnencrypted(s.validation) && s.insecureAck === null
        ? 'Acknowledge the unencrypted connection to continue.'
        : null;
    case 2:
      if (s.tableMode !== 'query')
        return s.selectedTables.length > 0 ? null : 'Select at least one table to continue.';
      if (s.customQuery.trim() === '') return 'Write a query to continue.';
      return s.previewedQuery === s.customQuery
        ? null
        : 'Run Preview: the query must run before you continue.';
    case 4:
      return s.selectedApiType === null ? 'Choose an API type to continue.' : null;
    default:
      return null;
  }
}

/** Whether the given step lets the user move on. */
export function canMoveOn(step: number, s: GateInput): boolean {
  return step !== LAST_STEP && nextBlocker(step, s) === null;
}

export interface ReachInput extends GateInput {
  currentStep: number;
  furthestStep: number;
  generated: boolean;
  publishBusy: boolean;
}

export function isReachable(k: number, s: ReachInput): boolean {
  if (k < 0 || k > LAST_STEP) return false;
  if (s.currentStep === LAST_STEP && s.publishBusy) return false;
  if (k >= PREVIEW_STEP && !s.generated) return false;
  return k <= s.furthestStep || (k === s.currentStep + 1 && canMoveOn(s.currentStep, s));
}

export const isMultiTable = (selectedTables: readonly string[]) => selectedTables.length > 1;

/** The name of the API: the bundle's for several tables, else the one table's. */
export function effectiveApiName(s: Pick<WizardModel, 'selectedTables' | 'bundleName'>): string {
  return s.selectedTables.length === 1 ? tablePart(s.selectedTables[0]) : s.bundleName;
}

async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}

/** The automatic bundle name of a selection: "api_" and a short digest of its table names. */
export async function autoBundleName(selectedTables: readonly string[]): Promise<string> {
  if (selectedTables.length <= 1) return '';
  const names = selectedTables.map(tablePart).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return `api_${(await sha256Hex(names.join(','))).slice(0, 6)}`;
}
