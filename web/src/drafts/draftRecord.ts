/** One saved wizard run as the drafts commands carry it. */
export interface DraftRecord {
  draft_id: string;
  name?: string | null;
  created_at: number;
  updated_at: number;
  deleted_at?: number | null;
  last_step: number;
  revision: number;
  base_revision: number;
  owner_sub: string;
  /** The wizard's state; its `dbConfig` holds only allowlisted fields. */
  state: Record<string, unknown>;
  remote_meta?: { revision: number; updated_at?: number; deleted_at?: number | null };
}

/** What `drafts_save` is sent; the store sets the times and the owner. */
export interface DraftSavePayload {
  draft_id: string;
  name?: string | null;
  state: Record<string, unknown>;
  revision: number;
  base_revision: number;
  last_step: number;
}

export const STALE_REVISION = 'stale_revision';
export const DRAFTS_CHANGED = 'drafts:changed';
export const DRAFTS_EVICTED = 'drafts:evicted';

export const isStaleRevision = (answer: unknown): boolean =>
  typeof answer === 'object' &&
  answer !== null &&
  (answer as { error?: unknown }).error === STALE_REVISION;

export const evictedDraftId = (answer: unknown): string | undefined => {
  const id =
    typeof answer === 'object' && answer !== null
      ? (answer as { _evicted_draft_id?: unknown })._evicted_draft_id
      : undefined;
  return typeof id === 'string' && id ? id : undefined;
};
