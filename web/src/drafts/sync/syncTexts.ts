export type SyncStatus = 'synced' | 'syncing' | 'conflict' | 'local-only' | 'paused' | 'error';

export const syncStatusLabels: Readonly<Record<SyncStatus, { label: string; classes: string }>> = {
  synced: { label: 'Synced', classes: 'bg-emerald-500/10 text-emerald-600 border-emerald-500/20' },
  syncing: { label: 'Syncing...', classes: 'bg-blue-500/10 text-blue-600 border-blue-500/20' },
  conflict: { label: 'Conflict', classes: 'bg-amber-500/10 text-amber-600 border-amber-500/20' },
  'local-only': {
    label: 'Local-only',
    classes: 'bg-slate-500/10 text-slate-600 border-slate-500/20',
  },
  paused: { label: 'Sync paused', classes: 'bg-slate-500/10 text-slate-600 border-slate-500/20' },
  error: {
    label: 'Sync error',
    classes: 'bg-destructive/10 text-destructive border-destructive/20',
  },
};

const REJECTED = 'Velquor Cloud rejected this session — sign in again';

export const pauseReasonTexts: Readonly<Record<string, string>> = {
  signed_out: 'Sign in to Velquor Cloud to sync drafts across devices',
  disabled: 'Draft sync is turned off on this device',
  owner_mismatch: "This device's drafts belong to another account",
  auth_rejected: REJECTED,
  sync_failed: 'Sync failed',
};

const conflictErrorTexts: Readonly<Record<string, string>> = {
  stale_revision: 'The cloud version changed again. Sync now, then pick again',
  no_pending_conflict: 'This conflict is no longer pending on this device. Sync now to refresh it',
  auth_rejected: REJECTED,
  sync_failed: "Couldn't reach Velquor Cloud",
  invalid_winner: 'Unknown choice',
};

export interface ConflictResolution {
  resolved: boolean;
  draft_id: string;
  error?: string;
  message?: string | null;
}

export function conflictErrorText(resolution: ConflictResolution): string {
  const base =
    (resolution.error !== undefined && conflictErrorTexts[resolution.error]) ||
    conflictErrorTexts.sync_failed;
  return resolution.message ? `${base}: ${resolution.message}` : base;
}

export interface SyncSentenceInput {
  syncStatus: SyncStatus;
  pauseReason: string | null;
  pauseDetail: string | null;
  lastError: { message: string | null } | null;
  pendingConflicts: number;
}

/** The sentence that explains the drafts' sync state, or null when there is nothing to say. */
export function syncStatusText(sync: SyncSentenceInput): string | null {
  switch (sync.syncStatus) {
    case 'paused': {
      const reason = sync.pauseReason && pauseReasonTexts[sync.pauseReason];
      if (!reason) return null;
      return sync.pauseDetail ? `${reason} (${sync.pauseDetail})` : reason;
    }
    case 'error':
      return sync.lastError?.message
        ? `${pauseReasonTexts.sync_failed}: ${sync.lastError.message}`
        : pauseReasonTexts.sync_failed;
    case 'conflict': {
      const n = sync.pendingConflicts;
      if (n <= 0) return null;
      return `${n} ${n === 1 ? 'draft needs' : 'drafts need'} a decision`;
    }
    case 'local-only':
      return sync.pauseReason === 'signed_out' ? pauseReasonTexts.signed_out : 'Not synced yet';
    default:
      return null;
  }
}
