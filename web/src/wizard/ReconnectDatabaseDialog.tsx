import { Loader2 } from 'lucide-react';
import { useState } from 'react';
import type { DbConfig } from '../database/connection';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  Input,
  Label,
} from '../ui';
import { engineLabel } from './ReconnectCard';

export interface ReconnectDatabaseDialogProps {
  open: boolean;
  engine: string | null;
  config: DbConfig;
  onSubmit: (password: string) => Promise<void>;
  onCancel: () => void;
}

/** The labelled facts of the connection the dialog reconnects. */
export function connectionSummary(engine: string | null, c: DbConfig): [string, string][] {
  let rows: [string, string][];
  if (engine === 'snowflake') {
    rows = [
      ['Account', c.account],
      ['Warehouse', c.warehouse],
      ['Database', c.database],
      ['Schema', c.schema],
      ['Username', c.username],
    ];
  } else if (engine === 'dynamodb' || engine === 'bigquery') {
    rows = [
      ['Region', c.region],
      ['Database / project', c.database || c.host],
      ['Username', c.username],
    ];
  } else {
    rows = [
      ['Host', c.host && c.port ? `${c.host}:${c.port}` : c.host],
      ['Database', c.database],
      ['Username', c.username],
      ['Port', c.host ? '' : c.port],
    ];
  }
  return rows.filter(([, value]) => value);
}

// Mounted only while the dialog is open, so the password starts empty at every opening.
function ReconnectForm({
  submitting,
  onSubmit,
  onCancel,
}: {
  submitting: boolean;
  onSubmit: (password: string) => void;
  onCancel: () => void;
}) {
  const [password, setPassword] = useState('');
  return (
    <form
      className="space-y-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (password !== '') onSubmit(password);
      }}
    >
      <Label htmlFor="reconnect-password">Password</Label>
      <Input
        id="reconnect-password"
        type="password"
        placeholder="Enter database password"
        autoComplete="current-password"
        autoFocus
        data-support-redact=""
        disabled={submitting}
        value={password}
        onChange={(e) => setPassword(e.target.value)}
      />
      <DialogFooter className="pt-2">
        <Button type="button" variant="outline" disabled={submitting} onClick={onCancel}>
          Cancel
        </Button>
        <Button type="submit" disabled={submitting || password === ''}>
          {submitting ? (
            <>
              <Loader2 className="h-4 w-4 animate-spin" /> Connecting…
            </>
          ) : (
            'Connect'
          )}
        </Button>
      </DialogFooter>
    </form>
  );
}

export function ReconnectDatabaseDialog({
  open,
  engine,
  config,
  onSubmit,
  onCancel,
}: ReconnectDatabaseDialogProps) {
  const [submitting, setSubmitting] = useState(false);
  const submit = async (password: string) => {
    if (submitting) return;
    setSubmitting(true);
    try {
      await onSubmit(password);
    } finally {
      setSubmitting(false);
    }
  };

  return (
    <Dialog open={open} onOpenChange={(next) => next || submitting || onCancel()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Reconnect database</DialogTitle>
          <DialogDescription>
            Passwords aren&apos;t saved with drafts. Enter the password for this connection to
            continue.
          </DialogDescription>
        </DialogHeader>
        <div className="rounded-md border p-3 text-sm">
          <p className="font-medium">{engineLabel(engine)}</p>
          <dl className="mt-1 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1">
            {connectionSummary(engine, config).map(([label, value]) => (
              <div key={label} className="contents">
                <dt className="text-muted-foreground">{label}</dt>
                <dd className="truncate font-mono" title={value}>
                  {value}
                </dd>
              </div>
            ))}
          </dl>
        </div>
        <ReconnectForm
          submitting={submitting}
          onSubmit={(pw) => void submit(pw)}
          onCancel={onCancel}
        />
      </DialogContent>
    </Dialog>
  );
}
