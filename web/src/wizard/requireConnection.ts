import { toast } from '../ui/toast';
import type { WizardStore } from './wizardState';

/** Lets an action that needs the database go on, or offers the reconnect. */
export function requireConnection(store: WizardStore, openReconnect: () => void): boolean {
  if (store.getState().connectionStatus === 'success') return true;
  toast.info('Reconnect database to continue', {
    action: { label: 'Reconnect', onClick: openReconnect },
  });
  return false;
}
