import { invoke } from '../api';

/** Asks the shell to quit; where it cannot, the window stays and the console says why. */
export async function quitApp(): Promise<void> {
  try {
    await invoke('app_quit');
  } catch {
    console.warn('app quit not available; close via OS controls');
  }
}
