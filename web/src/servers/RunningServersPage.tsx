import { useState } from 'react';
import { CommandClient } from '../api';
import { PageShell } from '../app/PageShell';
import { useServers } from '../app/stores/servers';
import { ServerDetailsPanel } from './ServerDetailsPanel';
import { ServerRow } from './ServerRow';
import { isLive, loopbackUrl, openInNewWindow, portOf, rowKey } from './serverEntry';

export default function RunningServersPage() {
  const { servers, refresh } = useServers();
  const [expandedKey, setExpandedKey] = useState<string>();
  const active = servers.filter(isLive).length;

  const stop = async (key: string) => {
    await CommandClient.servers.stop({ generationId: key });
    setExpandedKey(undefined);
    await refresh();
  };
  const restart = async (key: string) => {
    await CommandClient.servers.restart({ generationId: key });
    await refresh();
  };

  return (
    <PageShell
      title="Running Servers"
      description={
        <>
          <strong>{active}</strong> active
        </>
      }
    >
      {servers.length === 0 ? (
        <div className="rounded-md border border-dashed p-8 text-center text-sm text-muted-foreground">
          No preview servers running.
        </div>
      ) : (
        <div className="overflow-hidden rounded-md border">
          {servers.map((server, i) => {
            const key = rowKey(server);
            const expanded = expandedKey !== undefined && key === expandedKey;
            const port = portOf(server);
            return (
              <div key={key || i}>
                <ServerRow
                  server={server}
                  expanded={expanded}
                  onToggle={() => setExpandedKey(expanded ? undefined : key)}
                />
                {expanded && (
                  <ServerDetailsPanel
                    server={server}
                    onOpen={
                      port === undefined ? undefined : () => openInNewWindow(loopbackUrl(port))
                    }
                    onStop={() => void stop(key)}
                    onRestart={() => void restart(key)}
                  />
                )}
              </div>
            );
          })}
        </div>
      )}
    </PageShell>
  );
}
