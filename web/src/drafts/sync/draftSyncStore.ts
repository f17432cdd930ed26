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
  current_owner_email?: string | null;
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
  /** The signed-in account that may take this device's sync over from the one it belongs to. */
  switchTo: { sub: string; label: string } | null;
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
  switchTo: null,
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

  const syncAllCall = () => CommandClient.drafts.syncAll();

  async function sync(command: () => Promise<unknown> = syncAllCall): Promise<DraftSyncResult> {
    set({ syncing: true, status: 'syncing', lastAttemptAt: Date.now() });
    try {
      const answer = ((await command()) ?? { ok: false }) as DraftSyncResult;
      if (!answer.ok) {
        const reason = answer.reason ?? 'sync_failed';
        if (reason === 'sync_failed') {
          set({
            status: 'error',
            syncing: false,
            pauseReason: null,
            pauseDetail: null,
            lastError: { code: 'sync_failed', message: answer.message ?? null },
            switchTo: null,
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
            switchTo:
              reason === 'owner_mismatch' && answer.current_owner_sub
                ? {
                    sub: answer.current_owner_sub,
                    label: answer.current_owner_email || answer.current_owner_sub,
                  }
                : null,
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
        switchTo: null,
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
        switchTo: null,
      });
      return { ok: false, reason: 'sync_failed', message, actions: [], conflicts_count: 0 };
    }
  }

  // The sync under way, handed to every caller until it ends.
  const track = (started: Promise<DraftSyncResult>) => {
    const tracked: Promise<DraftSyncResult> = started.finally(() => {
      if (running === tracked) running = null;
    });
    running = tracked;
    return tracked;
  };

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
      return running ?? track(sync());
    },
    /** Syncs as the signed-in account `ownerSub` once the sync under way has ended: the drafts
     *  of the account this device belonged to stay here, unsynced. */
    startSyncingAs(ownerSub: string): Promise<DraftSyncResult> {
      const before = running;
      return track(
        (async () => {
          await before;
          return sync(() => CommandClient.drafts.startSyncingAs(ownerSub));
        })(),
      );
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
