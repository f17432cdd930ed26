import { lazy, Suspense, useCallback } from 'react';
import { CommandClient } from '../api';
import { useServers } from '../app/stores/servers';

// The popover's code loads once a server runs.
const RunningServersPopover = lazy(() => import('./RunningServersPopover'));

export function RunningServersPill() {
  const { servers, refresh } = useServers();
  const stop = useCallback(
    async (key: string) => {
      await CommandClient.servers.stop({ generationId: key });
      await refresh();
    },
    [refresh],
  );
  if (servers.length === 0) return null;
  return (
    <Suspense fallback={null}>
      <RunningServersPopover servers={servers} stop={stop} />
    </Suspense>
  );
}
