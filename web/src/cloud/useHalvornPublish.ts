import { useEffect, useRef, useState } from 'react';
import { CommandClient } from '../api';
import { AUTH_UPDATED_EVENT, authFromSnapshot } from '../app/layout/authState';
import { messageOf } from '../lib/errorText';

export type PublishState = 'idle' | 'publishing' | 'success' | 'error';
export type SaveState = 'idle' | 'saving' | 'success' | 'error';
export interface NamedItem {
  id: string;
  name: string;
}

const HEALTH_MS = 15000;
const navigatorOnline = () =>
  typeof navigator === 'undefined' ? true : navigator.onLine !== false;
const named = (list: unknown): NamedItem[] => (Array.isArray(list) ? (list as NamedItem[]) : []);

/** The cloud console's side of the publish step: reachability, the session, lists and the two actions. */
export function useHalvornPublish() {
  const [workspaces, setWorkspaces] = useState<NamedItem[]>([]);
  const [workspacesLoading, setWorkspacesLoading] = useState(true);
  const [browserOnline, setBrowserOnline] = useState(navigatorOnline);
  const [healthy, setHealthy] = useState(false);
  // The session of the status snapshot; null until it has answered.
  const [sessionActive, setSessionActive] = useState<boolean | null>(null);
  const [hvUrl, setHvUrl] = useState<string | null>(null);
  const [draftArtifactsAvailable, setDraftArtifactsAvailable] = useState(false);
  const [publishState, setPublishState] = useState<PublishState>('idle');
  const [publishedArtifact, setPublishedArtifact] = useState<unknown>(null);
  const [saveState, setSaveState] = useState<SaveState>('idle');
  const [savedDraft, setSavedDraft] = useState<unknown>(null);
  const [errorMessage, setErrorMessage] = useState<string | null>(null);
  const publishing = useRef(false);
  const saving = useRef(false);

  useEffect(() => {
    let live = true;
    const readSession = () =>
      CommandClient.status.snapshot().then(
        (snapshot) =>
          live && setSessionActive(authFromSnapshot(snapshot).sessionState === 'active'),
        () => undefined, // a failed read keeps what was known
      );
    const check = () => {
      void readSession();
      return CommandClient.halvorn.health().then(
        (answer) => live && setHealthy((answer as { ok?: unknown } | null)?.ok === true),
        () => live && setHealthy(false),
      );
    };
    void check();
    const timer = setInterval(check, HEALTH_MS);
    const online = () => setBrowserOnline(true);
    const offline = () => setBrowserOnline(false);
    window.addEventListener('online', online);
    window.addEventListener('offline', offline);
    // The lists are the account's: read at mount, and again once a sign-in has gone through.
    const loadLists = () => {
      setWorkspacesLoading(true);
      CommandClient.halvorn
        .listWorkspaces()
        .then(
          (list) => live && setWorkspaces(named(list)),
          () => live && setWorkspaces([]),
        )
        .finally(() => live && setWorkspacesLoading(false));
      CommandClient.halvorn.draftArtifactsAvailable().then(
        (ok) => live && setDraftArtifactsAvailable(ok === true),
        () => live && setDraftArtifactsAvailable(false),
      );
    };
    loadLists();
    const authUpdated = () => {
      void check();
      loadLists();
    };
    window.addEventListener(AUTH_UPDATED_EVENT, authUpdated);
    CommandClient.halvorn.getUrl().then(
      (url) => live && setHvUrl(typeof url === 'string' ? url : null),
      () => live && setHvUrl(null),
    );
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener('online', online);
      window.removeEventListener('offline', offline);
      window.removeEventListener(AUTH_UPDATED_EVENT, authUpdated);
    };
  }, []);

  // One single-flight action: its own guard, phase and result; one error line for both.
  const run = async <Busy extends string>(
    guard: { current: boolean },
    busy: Busy,
    setPhase: (phase: Busy | 'success' | 'error') => void,
    setResult: (result: unknown) => void,
    call: () => Promise<unknown>,
  ) => {
    if (guard.current) return;
    guard.current = true;
    setPhase(busy);
    setErrorMessage(null);
    setResult(null);
    try {
      setResult(await call());
      setPhase('success');
    } catch (error) {
      setErrorMessage(messageOf(error));
      setPhase('error');
    } finally {
      guard.current = false;
    }
  };
  const publish = (request: Parameters<typeof CommandClient.halvorn.publish>[0]) =>
    run(publishing, 'publishing', setPublishState, setPublishedArtifact, () =>
      CommandClient.halvorn.publish(request),
    );
  const saveDraft = (request: Record<string, unknown>) =>
    run(saving, 'saving', setSaveState, setSavedDraft, () =>
      CommandClient.halvorn.saveDraft(request),
    );

  const online = browserOnline && healthy;
  // Signed out, the health check cannot pass: the session says why the step cannot publish.
  const signInNeeded = browserOnline && sessionActive === false;
  return {
    workspaces,
    workspacesLoading,
    online,
    signedIn: healthy && sessionActive === true,
    signInNeeded,
    hvUrl,
    draftArtifactsAvailable,
    publishState,
    publishedArtifact,
    saveState,
    savedDraft,
    errorMessage,
    publish,
    saveDraft,
  };
}
