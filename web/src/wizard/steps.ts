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
  | 'selectedTables'
  | 'selectedApiType'
>;

/** Whether the given step lets the user move on. */
export function canMoveOn(step: number, s: GateInput): boolean {
  switch (step) {
    case 0:
      return s.selectedDb !== null;
    case 1:
      return (
        s.connectionStatus === 'success' &&
        s.selectedSchemas.length > 0 &&
        (!isUnencrypted(s.validation) || s.insecureAck !== null)
      );
    case 2:
      return s.tableMode === 'query' ? s.customQuery.trim() !== '' : s.selectedTables.length > 0;
    case 4:
      return s.selectedApiType !== null;
    case LAST_STEP:
      return false;
    default:
      return true;
  }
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
