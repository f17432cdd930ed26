import { useEffect, useSyncExternalStore } from 'react';
import { RuntimeConfig } from '../../app/runtimeConfig';
import type { DraftRecord } from '../draftRecord';
import { DraftSyncStore } from './draftSyncStore';
import type { ConflictResolution, SyncStatus } from './syncTexts';

export interface ConflictData {
  local: DraftRecord;
  remote: DraftRecord;
}

/** The sync state as one draft (or none) sees it; mounting it runs the sync triggers. */
export function useDraftSync(draftId?: string | null) {
  const state = useSyncExternalStore(DraftSyncStore.subscribe, DraftSyncStore.getState);
  useEffect(() => {
    DraftSyncStore.installSyncTriggers();
    return () => DraftSyncStore.removeSyncTriggers();
  }, []);

  const conflict = draftId ? state.conflicts.find((c) => c.draft_id === draftId) : undefined;
  let syncStatus: SyncStatus = RuntimeConfig.isDesktop ? state.status : 'synced';
  if (syncStatus === 'conflict' && draftId && !conflict) syncStatus = 'synced';
  const conflictData: ConflictData | null = conflict?.local
    ? {
        local: conflict.local,
        remote: {
          ...conflict.local,
          revision: conflict.remote_meta?.revision ?? conflict.local.revision,
          updated_at: conflict.remote_meta?.updated_at ?? 0,
          deleted_at: conflict.remote_meta?.deleted_at ?? null,
        },
      }
    : null;

  return {
    syncStatus,
    conflictData,
    resolveConflict: (winner: 'local' | 'remote'): Promise<ConflictResolution> =>
      draftId
        ? DraftSyncStore.resolveConflict(draftId, winner)
        : Promise.resolve({ resolved: false, draft_id: '', error: 'no_pending_conflict' }),
    syncNow: () => DraftSyncStore.syncAll(),
    switchTo: state.switchTo,
    startSyncingAs: (ownerSub: string) => DraftSyncStore.startSyncingAs(ownerSub),
    pauseReason: state.pauseReason,
    pauseDetail: state.pauseDetail,
    lastError: state.lastError,
    syncing: state.syncing,
    pendingConflicts: state.conflicts.length,
  };
}
