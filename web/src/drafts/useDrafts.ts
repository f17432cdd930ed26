import { useCallback, useEffect, useRef, useState } from 'react';
import { CommandClient } from '../api';
import {
  DRAFTS_CHANGED,
  DRAFTS_EVICTED,
  STALE_REVISION,
  evictedDraftId,
  isStaleRevision,
  type DraftRecord,
  type DraftSavePayload,
} from './draftRecord';
import { asError } from '../lib/errorText';

export const SAVE_DEBOUNCE_MS = 2000;

type State = Record<string, unknown>;

const fireChanged = () => window.dispatchEvent(new CustomEvent(DRAFTS_CHANGED));
const findDraft = (list: readonly DraftRecord[], draftId: string) =>
  list.find((draft) => draft.draft_id === draftId);

export interface UseDrafts {
  drafts: DraftRecord[];
  loading: boolean;
  error: Error | null;
  createDraft(state?: State): Promise<unknown>;
  saveDraft(draftId: string, state: State, lastStep: number): Promise<unknown>;
  renameDraft(draftId: string, name: string): Promise<void>;
  deleteDraft(draftId: string): Promise<void>;
  restoreDraft(draftId: string): Promise<unknown>;
  cancelPendingSave(draftId: string): void;
}

export function useDrafts({
  includeDeleted = false,
}: { includeDeleted?: boolean } = {}): UseDrafts {
  const [drafts, setDrafts] = useState<DraftRecord[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<Error | null>(null);
  // Read when a save's wait ends, so it builds on the list as it stands then.
  const listRef = useRef<DraftRecord[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const loadSeq = useRef(0);

  const load = useCallback(async () => {
    const seq = ++loadSeq.current;
    try {
      const list = await CommandClient.drafts.list(includeDeleted);
      if (seq !== loadSeq.current) return;
      const next = Array.isArray(list) ? (list as DraftRecord[]) : [];
      listRef.current = next;
      setDrafts(next);
      setError(null);
    } catch (failure) {
      if (seq === loadSeq.current) setError(asError(failure));
    } finally {
      if (seq === loadSeq.current) setLoading(false);
    }
  }, [includeDeleted]);

  // Saves finish after their wait: they reload with the options of that moment.
  const loadRef = useRef(load);
  useEffect(() => {
    loadRef.current = load;
  }, [load]);
  const reloadAndAnnounce = useCallback(async () => {
    await loadRef.current();
    fireChanged();
  }, []);

  useEffect(() => {
    const onChanged = () => void load();
    onChanged();
    window.addEventListener(DRAFTS_CHANGED, onChanged);
    return () => window.removeEventListener(DRAFTS_CHANGED, onChanged);
  }, [load]);

  const cancelPendingSave = useCallback((draftId: string) => {
    clearTimeout(timers.current.get(draftId));
    timers.current.delete(draftId);
  }, []);

  const save = useCallback(
    async (payload: DraftSavePayload) => {
      const answer = await CommandClient.drafts.save(payload);
      await reloadAndAnnounce();
      return answer;
    },
    [reloadAndAnnounce],
  );

  const createDraft = useCallback(
    (state: State = {}) =>
      save({
        draft_id: crypto.randomUUID(),
        name: `Untitled draft – ${new Date().toLocaleString()}`,
        state,
        revision: 1,
        base_revision: 0,
        last_step: 0,
      }),
    [save],
  );

  const saveDraft = useCallback(
    (draftId: string, state: State, lastStep: number) => {
      // A superseded or cancelled call never settles: only the last call reports.
      cancelPendingSave(draftId);
      let settle!: { resolve(answer: unknown): void; reject(error: Error): void };
      const result = new Promise<unknown>((resolve, reject) => (settle = { resolve, reject }));
      const timer = setTimeout(async () => {
        timers.current.delete(draftId);
        const stored = findDraft(listRef.current, draftId);
        const payload: DraftSavePayload = stored
          ? {
              draft_id: draftId,
              name: stored.name,
              state,
              revision: stored.revision + 1,
              base_revision: stored.revision,
              last_step: lastStep,
            }
          : { draft_id: draftId, state, revision: 1, base_revision: 0, last_step: lastStep };
        try {
          const answer = await save(payload);
          if (isStaleRevision(answer)) {
            const stale = new Error(STALE_REVISION);
            setError(stale);
            settle.reject(stale);
            return;
          }
          settle.resolve(answer);
          const evicted = evictedDraftId(answer);
          if (evicted) window.dispatchEvent(new CustomEvent(DRAFTS_EVICTED, { detail: evicted }));
        } catch (failure) {
          const err = asError(failure);
          setError(err);
          settle.reject(err);
        }
      }, SAVE_DEBOUNCE_MS);
      timers.current.set(draftId, timer);
      return result;
    },
    [cancelPendingSave, save],
  );

  const renameDraft = useCallback(
    async (draftId: string, name: string) => {
      const stored = findDraft(listRef.current, draftId);
      if (!stored) return;
      const answer = await save({
        draft_id: draftId,
        name,
        state: stored.state,
        revision: stored.revision + 1,
        base_revision: stored.revision,
        last_step: stored.last_step,
      });
      if (isStaleRevision(answer)) throw new Error(STALE_REVISION);
    },
    [save],
  );

  const deleteDraft = useCallback(
    async (draftId: string) => {
      cancelPendingSave(draftId);
      await CommandClient.drafts.delete(draftId);
      await reloadAndAnnounce();
    },
    [cancelPendingSave, reloadAndAnnounce],
  );

  const restoreDraft = useCallback(
    async (draftId: string) => {
      const answer = await CommandClient.drafts.restore(draftId);
      await reloadAndAnnounce();
      return answer;
    },
    [reloadAndAnnounce],
  );

  return {
    drafts,
    loading,
    error,
    createDraft,
    saveDraft,
    renameDraft,
    deleteDraft,
    restoreDraft,
    cancelPendingSave,
  };
}
