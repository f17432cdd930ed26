import { downloadText } from '../lib/downloadText';
import type { DraftRecord } from './draftRecord';

/** The export document of a draft, keys in their fixed order. */
export function draftExport(draft: DraftRecord): string {
  const { draft_id, name, created_at, updated_at, last_step, state } = draft;
  return JSON.stringify(
    { $schema: 'velquor-draft-v1', draft_id, name, created_at, updated_at, last_step, state },
    null,
    2,
  );
}

export const draftExportFileName = (name: string | null | undefined): string =>
  `${(name || 'draft').replace(/[^A-Za-z0-9._-]/g, '_')}.json`;

export const downloadDraftExport = (draft: DraftRecord): void =>
  downloadText(draftExportFileName(draft.name), draftExport(draft), 'application/json');
