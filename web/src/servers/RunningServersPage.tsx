import { memo, useMemo, useState } from 'react';
import { CommandClient } from '../api';
import { PageShell } from '../app/PageShell';
import { useServers, type ServerEntry } from '../app/stores/servers';
import { ServerDetailsPanel } from './ServerDetailsPanel';
import { ServerRow } from './ServerRow';
import { isLive, loopbackUrl, openInNewWindow, portOf, rowKey, sameRowView } from './serverEntry';

interface RowActions {
  toggle(key: string): void;
  stop(key: string): Promise<void>;
  restart(key: string): Promise<void>;
}

interface ServerItemProps {
  server: ServerEntry;
  expanded: boolean;
  actions: RowActions;
}

// Each poll brings new entry objects; a collapsed row re-renders only when what it shows
// changed, the expanded one (whose panel shows every fact) on every new entry.
const sameItem = (prev: ServerItemProps, next: ServerItemProps) =>
  prev.expanded === next.expanded &&
  prev.actions === next.actions &&
  (next.expanded
    ? prev.server === next.server
    : rowKey(prev.server) === rowKey(next.server) && sameRowView(prev.server, next.server));

const ServerItem = memo(function ServerItem({ server, expanded, actions }: ServerItemProps) {
  const key = rowKey(server);
  const port = portOf(server);
  return (
    <div>
      <ServerRow server={server} expanded={expanded} onToggle={() => actions.toggle(key)} />
      {expanded && (
        <ServerDetailsPanel
          server={server}
          onOpen={port === undefined ? undefined : () => openInNewWindow(loopbackUrl(port))}
          onStop={() => void actions.stop(key)}
          onRestart={() => void actions.restart(key)}
        />
      )}
    </div>
  );
}, sameItem);

export default function RunningServersPage() {
  const { servers, refresh } = useServers();
  const [expandedKey, setExpandedKey] = useState<string>();
  const active = servers.filter(isLive).length;

  const actions = useMemo<RowActions>(
    () => ({
      toggle: (key) => setExpandedKey((current) => (current === key ? undefined : key)),
      async stop(key) {
        await CommandClient.servers.stop({ generationId: key });
        setExpandedKey(undefined);
        await refresh();
      },
      async restart(key) {
        await CommandClient.servers.restart({ generationId: key });
        await refresh();
      },
    }),
    [refresh],
  );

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
            return (
              <ServerItem
                key={key || i}
                server={server}
                expanded={expandedKey !== undefined && key === expandedKey}
                actions={actions}
              />
            );
          })}
        </div>
      )}
    </PageShell>
  );
}
