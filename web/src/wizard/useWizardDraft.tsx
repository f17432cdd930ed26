import { useCallback, useEffect, useState } from 'react';
import { useSearchParams } from 'react-router-dom';
import { toast } from '../ui/toast';
import { SaveStatusStore } from '../app/stores/saveStatus';
import { autoDraftName, isAutoDraftName } from '../drafts/draftNames';
import { DRAFTS_EVICTED, type DraftRecord } from '../drafts/draftRecord';
import { DraftConflictDialog } from '../drafts/sync/DraftConflictDialog';
import { DraftSyncStore } from '../drafts/sync/draftSyncStore';
import { PulledDraftBanner } from '../drafts/sync/PulledDraftBanner';
import { conflictErrorText } from '../drafts/sync/syncTexts';
import { useDraftSync } from '../drafts/sync/useDraftSync';
import { useDrafts } from '../drafts/useDrafts';
import { patchFromDraft, storedForm } from './draftState';
import { useEntryParams } from './useEntryParams';
import { WIZARD_STATE_KEYS, type WizardModel, type WizardStore } from './wizardState';

const NAMING_KEYS = [
  'selectedDb',
  'selectedTables',
  'selectedApiType',
  'tableMode',
  'customQuery',
] as const;

const showEvicted = () =>
  toast.warning('You hit the 50-draft cap; the oldest was moved to Trash.', {
    action: { label: 'View Trash', onClick: () => window.location.assign('/drafts/trash') },
  });

const changed = (keys: readonly (keyof WizardModel)[], a: WizardModel, b: WizardModel) =>
  keys.some((k) => a[k] !== b[k]);

/** Ties the wizard to a draft: creation, loading, autosave, naming, sync; and the entry parameters. */
export function useWizardDraft(store: WizardStore) {
  const importBanner = useEntryParams(store);
  const [params, setParams] = useSearchParams();
  const { drafts, createDraft, saveDraft, renameDraft, cancelPendingSave } = useDrafts();
  const [draftId, setDraftId] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [pulled, setPulled] = useState(false);
  const [save, setSave] = useState<{ state: 'saving' | 'saved' | 'error'; at?: number }>({
    state: 'saved',
  });

  const load = useCallback(
    (draft: DraftRecord) => {
      setLoading(true);
      store.setState((s) => patchFromDraft(draft.state ?? {}, s));
      setDraftId(draft.draft_id);
      setPulled(false);
      // The load itself is neither saved nor named within this turn.
      setTimeout(() => setLoading(false), 0);
    },
    [store],
  );

  const wanted = params.get('draftId');
  useEffect(() => {
    if (!wanted || wanted === draftId) return;
    const draft = drafts.find((d) => d.draft_id === wanted);
    // The address and the drafts list decide which draft the page holds.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (draft) load(draft);
  }, [wanted, draftId, drafts, load]);

  const onEngineChosen = async (engine: string) => {
    if (draftId !== null) return;
    try {
      const answer = (await createDraft({ selectedDb: engine })) as { draft_id?: unknown };
      if (typeof answer?.draft_id !== 'string') return;
      setDraftId(answer.draft_id);
      setParams(
        (p) => {
          p.set('draftId', answer.draft_id as string);
          return p;
        },
        { replace: true },
      );
    } catch {
      // The wizard goes on without a draft.
    }
  };

  // Autosave from step 1 on, whenever the state, the draft or the flags change.
  useEffect(() => {
    if (!draftId || loading || pulled) return;
    const saveNow = (s: WizardModel) => {
      if (s.currentStep < 1) return;
      setSave((prev) => ({ ...prev, state: 'saving' }));
      saveDraft(draftId, storedForm(s), s.currentStep).then(
        () => setSave({ state: 'saved', at: Date.now() }),
        () => setSave((prev) => ({ ...prev, state: 'error' })),
      );
    };
    saveNow(store.getState());
    return store.subscribe((s, prev) => changed(WIZARD_STATE_KEYS, s, prev) && saveNow(s));
  }, [store, draftId, loading, pulled, saveDraft]);

  useEffect(() => {
    SaveStatusStore.getState().setSaveStatus(draftId ? save.state : 'idle', save.at);
  }, [draftId, save]);
  useEffect(() => () => SaveStatusStore.getState().setSaveStatus('idle'), []);

  // Automatic names, while the stored name is one.
  useEffect(() => {
    if (!draftId || loading || pulled) return;
    const rename = (s: WizardModel) => {
      const stored = drafts.find((d) => d.draft_id === draftId);
      if (!stored || !isAutoDraftName(stored.name)) return;
      const name = autoDraftName(s);
      if (name !== stored.name) renameDraft(draftId, name).catch(() => undefined);
    };
    rename(store.getState());
    return store.subscribe((s, prev) => changed(NAMING_KEYS, s, prev) && rename(s));
  }, [store, draftId, loading, pulled, drafts, renameDraft]);

  useEffect(() => {
    window.addEventListener(DRAFTS_EVICTED, showEvicted);
    return () => window.removeEventListener(DRAFTS_EVICTED, showEvicted);
  }, []);

  // A newer or deleted cloud copy of this draft pauses saving until it is reloaded.
  useEffect(() => {
    if (!draftId) return;
    const check = () => {
      if (!DraftSyncStore.consumePulled(draftId)) return;
      cancelPendingSave(draftId);
      setPulled(true);
    };
    const unsubscribe = DraftSyncStore.subscribe(check);
    const first = setTimeout(check, 0);
    return () => {
      unsubscribe();
      clearTimeout(first);
    };
  }, [draftId, cancelPendingSave]);

  const sync = useDraftSync(draftId);
  const conflictKey = sync.conflictData
    ? `${sync.conflictData.local.revision}/${sync.conflictData.remote.revision}`
    : null;
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [conflictError, setConflictError] = useState<{ key: string; text: string } | null>(null);
  const pick = async (winner: 'local' | 'remote') => {
    const answer = await sync.resolveConflict(winner);
    if (answer.resolved) return;
    const text = conflictErrorText(answer);
    setConflictError({ key: conflictKey ?? '', text });
    toast.error("Couldn't resolve the conflict", { description: text });
  };

  const current = drafts.find((d) => d.draft_id === draftId && !d.deleted_at);
  const banner =
    draftId && pulled ? (
      <PulledDraftBanner deleted={!current} onReload={() => current && load(current)} />
    ) : null;
  const dialogs = sync.conflictData && (
    <DraftConflictDialog
      open={conflictKey !== dismissed}
      local={sync.conflictData.local}
      remote={sync.conflictData.remote}
      onPick={(winner) => void pick(winner)}
      error={conflictError?.key === conflictKey ? conflictError.text : null}
      onDismiss={() => setDismissed(conflictKey)}
    />
  );

  return {
    draftId,
    draftName: drafts.find((d) => d.draft_id === draftId)?.name ?? null,
    onEngineChosen,
    detach: () => setDraftId(null),
    banner,
    importBanner,
    dialogs,
  };
}
