import { createStore } from 'zustand/vanilla';
import { useStore } from 'zustand';

export type SaveState = 'idle' | 'saving' | 'saved' | 'error';

export interface SaveStatus {
  state: SaveState;
  /** Epoch milliseconds of the last successful save. */
  lastSavedAt?: number;
  /** Replaces both fields at once; leaving out the time clears it. */
  setSaveStatus(state: SaveState, lastSavedAt?: number): void;
}

export const SaveStatusStore = createStore<SaveStatus>()((set) => ({
  state: 'idle',
  lastSavedAt: undefined,
  setSaveStatus: (state, lastSavedAt) => set({ state, lastSavedAt }),
}));

export function useSaveStatus<T>(select: (status: SaveStatus) => T): T {
  return useStore(SaveStatusStore, select);
}
