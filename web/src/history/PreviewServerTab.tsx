import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { CommandClient, type GenerationRecord } from '../api';
import { showErrorToast } from '../app/errors';
import { useServers } from '../app/stores/servers';
import {
  isDrifted,
  loopbackUrl,
  openInNewWindow,
  portOf,
  rowKey,
  shownMode,
} from '../servers/serverEntry';
import { Badge, Button } from '../ui';
import { CodeDiffDialog } from './CodeDiffDialog';
import { startPreview } from './startPreview';

export function PreviewServerTab({ record }: { record: GenerationRecord }) {
  const navigate = useNavigate();
  const { servers, refresh } = useServers();
  const [diffOpen, setDiffOpen] = useState(false);
  const id = record.generationId ?? '';
  const server = servers.find((s) => s.generation_id === id);
  const drifted = server ? isDrifted(server) : false;
  const port = server ? portOf(server) : undefined;

  const control = async (action: 'stop' | 'restart') => {
    if (!server) return;
    try {
      await CommandClient.servers[action]({ generationId: rowKey(server) });
    } catch (error) {
      showErrorToast(
        error,
        action === 'stop'
          ? "Couldn't stop the preview server"
          : "Couldn't restart the preview server",
      );
    }
    await refresh();
  };
  const start = () =>
    void startPreview(record, (newId) =>
      navigate(`/history/${encodeURIComponent(newId)}`, {
        replace: true,
        state: { keepTabOf: id },
      }),
    );

  return (
    <div className="space-y-3">
      <div className="flex flex-wrap items-center gap-2">
        {server ? (
          <Badge variant="outline" className="border-emerald-500/40 text-emerald-600">
            ● Running on port {String(server.port)}
          </Badge>
        ) : (
          <Badge variant="outline" className="text-muted-foreground">
            ○ Stopped
          </Badge>
        )}
        {drifted && (
          <Badge variant="outline" className="border-amber-500/40 text-amber-600">
            Code drifted since start
          </Badge>
        )}
      </div>
      {drifted && (
        <div className="flex items-center gap-3 rounded-md border border-amber-500/40 bg-amber-500/10 px-3 py-2 text-sm text-amber-800">
          <span className="flex-1">Code customized since this server started.</span>
          <Button size="sm" variant="outline" onClick={() => setDiffOpen(true)}>
            View diff
          </Button>
        </div>
      )}
      <div className="flex flex-wrap gap-2">
        {server ? (
          <>
            <Button onClick={() => port !== undefined && openInNewWindow(loopbackUrl(port))}>
              ↗ Open
            </Button>
            <Button variant="outline" onClick={() => void control('restart')}>
              ⟳ Restart
            </Button>
            <Button variant="destructive" onClick={() => void control('stop')}>
              ⏹ Stop
            </Button>
          </>
        ) : (
          <Button onClick={start}>▶ Start preview</Button>
        )}
      </div>
      {server && (
        <div className="space-y-1 text-sm">
          <p>
            PID: <code>{String(server.pid ?? '')}</code>
          </p>
          <p>
            Mode: <Badge variant="outline">{shownMode(server)}</Badge>
          </p>
          {typeof server.lan_ip === 'string' && server.lan_ip && (
            <p>
              LAN IP: <code>{server.lan_ip}</code>
            </p>
          )}
        </div>
      )}
      <CodeDiffDialog generationId={id} open={diffOpen} onClose={() => setDiffOpen(false)} />
    </div>
  );
}
