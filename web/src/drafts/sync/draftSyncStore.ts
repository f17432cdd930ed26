import { CommandClient } from '../../api';
import { DRAFT_CHANGE_SYNC_DELAY_MS, FOCUS_SYNC_MIN_GAP_MS } from '../../lib/syncTimers';
import type { DraftRecord } from '../draftRecord';
import { DRAFTS_CHANGED } from '../draftRecord';
import type { ConflictResolution, SyncStatus } from './syncTexts';
import { messageOf } from '../../lib/errorText';

export interface DraftConflict {
  draft_id: string;
  local?: DraftRecord;
  remote_meta?: { revision?: number; updated_at?: number; deleted_at?: number | null };
}

export interface DraftSyncResult {
  ok: boolean;
  reason?: string;
  message?: string | null;
  synced_owner_sub?: string;
  current_owner_sub?: string;
  conflicts_count?: number;
  actions?: { kind?: string; draft_id?: string }[];
  last_sync_at?: unknown;
}

export interface DraftSyncState {
  status: SyncStatus;
  syncing: boolean;
  pauseReason: string | null;
  pauseDetail: string | null;
  lastError: { code: string; message: string | null } | null;
  lastAttemptAt: number | null;
  conflicts: DraftConflict[];
  lastPulledIds: ReadonlySet<string>;
}

const SOURCE = 'draft-sync-store';

const initialState = (): DraftSyncState => ({
  status: 'local-only',
  syncing: false,
  pauseReason: null,
  pauseDetail: null,
  lastError: null,
  lastAttemptAt: null,
  conflicts: [],
  lastPulledIds: new Set(),
});

/** The outcome of draft syncs, shared by the whole web UI. */
export function createDraftSyncStore() {
  let state = initialState();
  const listeners = new Set<() => void>();
  let running: Promise<DraftSyncResult> | null = null;

  const set = (patch: Partial<DraftSyncState>) => {
    state = { ...state, ...patch };
    for (const listener of [...listeners]) listener();
  };
  const addPulled = (ids: string[]) =>
    set({ lastPulledIds: new Set([...state.lastPulledIds, ...ids]) });
  const announce = () =>
    window.dispatchEvent(new CustomEvent(DRAFTS_CHANGED, { detail: { source: SOURCE } }));

  async function sync(): Promise<DraftSyncResult> {
    set({ syncing: true, status: 'syncing', lastAttemptAt: Date.now() });
    try {
      const answer = ((await CommandClient.drafts.syncAll()) ?? { ok: false }) as DraftSyncResult;
      if (!answer.ok) {
        const reason = answer.reason ?? 'sync_failed';
        if (reason === 'sync_failed') {
          set({
            status: 'error',
            syncing: false,
            pauseReason: null,
            pauseDetail: null,
            lastError: { code: 'sync_failed', message: answer.message ?? null },
          });
        } else {
          set({
            status: reason === 'signed_out' ? 'local-only' : 'paused',
            syncing: false,
            pauseReason: reason,
            pauseDetail:
              reason === 'owner_mismatch'
                ? `Synced with account ${answer.synced_owner_sub ?? '?'}; signed in as ${answer.current_owner_sub ?? '?'}`
                : null,
            lastError: null,
          });
        }
        return answer;
      }
      const actions = Array.isArray(answer.actions) ? answer.actions : [];
      const conflicts =
        (answer.conflicts_count ?? 0) > 0 || actions.some((a) => a.kind === 'conflict')
          ? ((await CommandClient.drafts.listConflicts()) as DraftConflict[])
          : [];
      const pulled = actions
        .filter((a) => a.kind === 'pull' || a.kind === 'tombstone')
        .map((a) => String(a.draft_id));
      set({
        syncing: false,
        status: conflicts.length ? 'conflict' : 'synced',
        pauseReason: null,
        pauseDetail: null,
        lastError: null,
        conflicts,
      });
      addPulled(pulled);
      if (pulled.length) announce();
      return answer;
    } catch (error) {
      const message = messageOf(error);
      set({
        status: 'error',
        syncing: false,
        pauseReason: null,
        pauseDetail: null,
        lastError: { code: 'sync_failed', message },
      });
      return { ok: false, reason: 'sync_failed', message, actions: [], conflicts_count: 0 };
    }
  }

  // Triggers, installed while a user of the store is mounted.
  let users = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const onChanged = (event: Event) => {
    if (store.isOwnChangeEvent(event)) return;
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      void store.syncAll();
    }, DRAFT_CHANGE_SYNC_DELAY_MS);
  };
  const onFocus = () => {
    if (state.lastAttemptAt === null || Date.now() - state.lastAttemptAt >= FOCUS_SYNC_MIN_GAP_MS) {
      void store.syncAll();
    }
  };
  const onNow = () => void store.syncAll();

  const store = {
    getState: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    syncAll(): Promise<DraftSyncResult> {
      running ??= sync().finally(() => {
        running = null;
      });
      return running;
    },
    async resolveConflict(
      draftId: string,
      winner: 'local' | 'remote',
    ): Promise<ConflictResolution> {
      let answer: ConflictResolution;
      try {
        answer = (await CommandClient.drafts.resolveConflict(
          draftId,
          winner,
        )) as ConflictResolution;
      } catch (error) {
        const message = messageOf(error);
        set({ lastError: { code: 'sync_failed', message } });
        return { resolved: false, draft_id: draftId, error: 'sync_failed', message };
      }
      if (!answer?.resolved) {
        set({
          lastError: { code: answer?.error ?? 'sync_failed', message: answer?.message ?? null },
        });
        return answer ?? { resolved: false, draft_id: draftId, error: 'sync_failed' };
      }
      const conflicts = state.conflicts.filter((c) => c.draft_id !== draftId);
      set({
        conflicts,
        lastError: null,
        ...(state.syncing ? {} : { status: conflicts.length ? 'conflict' : 'synced' }),
      });
      if (winner === 'remote') addPulled([draftId]);
      announce();
      return answer;
    },
    consumePulled(draftId: string): boolean {
      if (!state.lastPulledIds.has(draftId)) return false;
      const rest = new Set(state.lastPulledIds);
      rest.delete(draftId);
      set({ lastPulledIds: rest });
      return true;
    },
    isOwnChangeEvent: (event: Event) =>
      (event as CustomEvent<{ source?: unknown } | undefined>).detail?.source === SOURCE,
    installSyncTriggers() {
      users += 1;
      if (users === 1) {
        window.addEventListener(DRAFTS_CHANGED, onChanged);
        window.addEventListener('focus', onFocus);
        window.addEventListener('velquor:auth-updated', onNow);
        window.addEventListener('online', onNow);
      }
      void store.syncAll();
    },
    removeSyncTriggers() {
      users = Math.max(0, users - 1);
      if (users > 0) return;
      window.removeEventListener(DRAFTS_CHANGED, onChanged);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('velquor:auth-updated', onNow);
      window.removeEventListener('online', onNow);
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
  return store;
}

export type DraftSyncStoreApi = ReturnType<typeof createDraftSyncStore>;
export const DraftSyncStore = createDraftSyncStore();
