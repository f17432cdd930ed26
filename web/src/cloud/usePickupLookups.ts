import { useCallback, useEffect, useState } from 'react';
import { CommandClient } from '../api';

const orNull = (what: string) => (error: unknown) => {
  console.warn(`${what} failed:`, error);
  return null;
};

const readManifest = (genId: string) =>
  CommandClient.dravin.readPickupManifest(genId).catch(orNull('dravin.readPickupManifest'));

/**
 * The lookups that only enrich the pickup pages: the history record of the cloud generation
 * and, when the page came without navigation state, the pickup manifest. Failures count as
 * absent; answers for a page that changed meanwhile are dropped.
 */
export function usePickupLookups(genId: string, needManifest: boolean, withHistory = true) {
  const [found, setFound] = useState<{
    genId: string;
    manifest: unknown;
    historyRecord: unknown;
  } | null>(null);

  const findHistory = useCallback(
    () =>
      withHistory
        ? CommandClient.history.findByCloudGenId(genId).catch(orNull('history.findByCloudGenId'))
        : Promise.resolve(null),
    [genId, withHistory],
  );

  useEffect(() => {
    let live = true;
    void Promise.all([findHistory(), needManifest ? readManifest(genId) : null]).then(
      ([historyRecord, manifest]) => {
        if (live) setFound({ genId, manifest, historyRecord });
      },
    );
    return () => {
      live = false;
    };
  }, [genId, needManifest, findHistory]);

  const reloadHistory = useCallback(async () => {
    const historyRecord = await findHistory();
    setFound((current) => (current?.genId === genId ? { ...current, historyRecord } : current));
  }, [genId, findHistory]);

  const current = found?.genId === genId ? found : null;
  return {
    loaded: current !== null,
    manifest: current?.manifest ?? null,
    historyRecord: current?.historyRecord ?? null,
    reloadHistory,
  };
}
