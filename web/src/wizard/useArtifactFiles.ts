import { useEffect } from 'react';
import { useStore } from 'zustand';
import { CommandClient } from '../api';
import type { WizardStore } from './wizardState';

/** Fetches the generated file list whenever the result in force names another path. */
export function useArtifactFiles(store: WizardStore): void {
  const generated = useStore(store, (s) => s.generated);
  const result = useStore(store, (s) => s.result);
  useEffect(() => {
    if (!generated || !result) return;
    const path = result.source_path ?? result.artifact_path;
    if (typeof path !== 'string' || path === '' || path === store.getState().filesPath) return;
    store.setState({ filesPath: path, filesLoading: true });
    const current = () => store.getState().filesPath === path;
    CommandClient.halvorn
      .readArtifactFiles(path)
      .then(
        (files) => {
          if (current()) store.setState({ artifactFiles: Array.isArray(files) ? files : [] });
        },
        (error) => console.warn('readArtifactFiles failed:', error),
      )
      .finally(() => {
        if (current()) store.setState({ filesLoading: false });
      });
  }, [store, generated, result]);
}
