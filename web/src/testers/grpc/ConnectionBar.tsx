import { useState } from 'react';
import { useStore } from 'zustand';
import { openFileDialog } from '../../api/plugins';
import {
  Alert,
  AlertDescription,
  Badge,
  Button,
  Checkbox,
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from '../../ui';
import { connectTarget, disconnect } from './connection';
import type { GrpcTesterStore, TlsSettings } from './store';

export function ConnectionBar({ store }: { store: GrpcTesterStore }) {
  const s = useStore(store);
  const [tlsOpen, setTlsOpen] = useState(false);
  const connected = s.connectionId !== null;
  return (
    <div className="connection-bar flex flex-col gap-2 border-b p-2">
      <div className="flex items-center gap-2">
        <Input
          value={s.targetUrl}
          onChange={(e) => s.setTargetUrl(e.target.value)}
          placeholder="host:port (e.g. 127.0.0.1:50051)"
          disabled={connected}
        />
        <Button
          size="sm"
          variant={s.tls.enabled ? 'default' : 'outline'}
          onClick={() => setTlsOpen(true)}
        >
          {s.tls.enabled ? 'TLS ●' : 'TLS'}
        </Button>
        {connected ? (
          <>
            <Badge variant="secondary">connected</Badge>
            <Button variant="outline" onClick={() => void disconnect(store)}>
              Disconnect
            </Button>
          </>
        ) : (
          <Button disabled={!s.targetUrl || s.connecting} onClick={() => void connectTarget(store)}>
            {s.connecting ? 'Connecting…' : 'Connect'}
          </Button>
        )}
      </div>
      {s.connectError && (
        <Alert variant="destructive">
          <AlertDescription>{s.connectError}</AlertDescription>
        </Alert>
      )}
      <TlsDialog open={tlsOpen} onOpenChange={setTlsOpen} tls={s.tls} onApply={s.setTls} />
    </div>
  );
}

const FILE_ROWS = [
  ['ca_cert_path', 'CA cert (optional)', 'Select CA cert'],
  ['client_cert_path', 'Client cert (mTLS)', 'Select client cert'],
  ['client_key_path', 'Client key (mTLS)', 'Select client key'],
] as const;

function TlsDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  tls: TlsSettings;
  onApply: (tls: TlsSettings) => void;
}) {
  const { open, onOpenChange, tls, onApply } = props;
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent>
        {/* a fresh working copy on every opening and whenever the store's settings change */}
        <TlsForm
          key={JSON.stringify(tls)}
          tls={tls}
          onApply={onApply}
          onClose={() => onOpenChange(false)}
        />
      </DialogContent>
    </Dialog>
  );
}

function TlsForm(props: {
  tls: TlsSettings;
  onApply: (tls: TlsSettings) => void;
  onClose: () => void;
}) {
  const { tls, onApply, onClose } = props;
  const [draft, setDraft] = useState<TlsSettings>(tls);

  const pick = async (key: (typeof FILE_ROWS)[number][0], title: string) => {
    const path = await openFileDialog(title).catch(() => null);
    if (path) setDraft((d) => ({ ...d, [key]: path }));
  };
  const clear = (key: (typeof FILE_ROWS)[number][0]) =>
    setDraft((d) => {
      const next = { ...d };
      delete next[key];
      return next;
    });

  return (
    <>
      <DialogHeader>
        <DialogTitle>TLS / mTLS configuration</DialogTitle>
      </DialogHeader>
      <div className="flex items-center gap-2">
        <Checkbox
          id="tls-enabled"
          checked={draft.enabled}
          onCheckedChange={(checked) => setDraft((d) => ({ ...d, enabled: checked === true }))}
        />
        <Label htmlFor="tls-enabled">Use TLS</Label>
      </div>
      {draft.enabled &&
        FILE_ROWS.map(([key, label, title]) => (
          <div key={key} className="flex items-center gap-2 text-sm">
            <span className="w-40">{label}</span>
            <Button size="sm" variant="outline" onClick={() => void pick(key, title)}>
              {draft[key] ? 'Change' : 'Pick file'}
            </Button>
            {draft[key] && (
              <Button size="sm" variant="ghost" onClick={() => clear(key)}>
                Clear
              </Button>
            )}
            <span className="truncate text-xs">{draft[key]}</span>
          </div>
        ))}
      <p className="text-xs text-muted-foreground">
        Client keys are held in memory for this connection only and never persisted.
      </p>
      <DialogFooter>
        <Button variant="outline" onClick={onClose}>
          Cancel
        </Button>
        <Button
          onClick={() => {
            onApply(draft);
            onClose();
          }}
        >
          Apply
        </Button>
      </DialogFooter>
    </>
  );
}
