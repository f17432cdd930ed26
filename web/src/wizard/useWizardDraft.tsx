import { useEffect } from 'react';
import { toast } from 'sonner';
import { useEntryParams } from './useEntryParams';
import type { WizardStore } from './wizardState';

const showEvicted = () =>
  toast.warning('You hit the 50-draft cap; the oldest was moved to Trash.', {
    action: { label: 'View Trash', onClick: () => window.location.assign('/drafts/trash') },
  });

/** Ties the wizard to a draft and reads the address's entry parameters. */
export function useWizardDraft(store: WizardStore) {
  const importBanner = useEntryParams(store);
  useEffect(() => {
    window.addEventListener('drafts:evicted', showEvicted);
    return () => window.removeEventListener('drafts:evicted', showEvicted);
  }, []);
  return {
    draftId: null as string | null,
    onEngineChosen: async (_engine: string) => undefined,
    detach: () => undefined,
    banner: null,
    importBanner,
    dialogs: null,
  };
}
