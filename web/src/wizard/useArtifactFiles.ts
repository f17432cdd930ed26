import { useEffect, useRef } from 'react';
import { useStore } from 'zustand';
import { CommandClient } from '../api';
import type { WizardStore } from './wizardState';

/** Fetches the generated file list whenever the result in force names another path. */
export function useArtifactFiles(store: WizardStore): void {
  const generated = useStore(store, (s) => s.generated);
  const result = useStore(store, (s) => s.result);
  const requested = useRef<string | null>(null);
  useEffect(() => {
    if (!generated || !result) return;
    const path = result.source_path ?? result.artifact_path;
    if (typeof path !== 'string' || path === '' || path === requested.current) return;
    requested.current = path;
    store.setState({ filesLoading: true });
    CommandClient.halvorn
      .readArtifactFiles(path)
      .then(
        (files) => {
          if (requested.current === path)
            store.setState({ artifactFiles: Array.isArray(files) ? files : [] });
        },
        (error) => console.warn('readArtifactFiles failed:', error),
      )
      .finally(() => {
        if (requested.current === path) store.setState({ filesLoading: false });
      });
  }, [store, generated, result]);
}
