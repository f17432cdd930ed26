import type { ReactNode } from 'react';
import {
  Button,
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../ui';

export interface ServerConflictResult {
  // "none", "silent_attach", "drift" or "different_inputs"
  match: string;
  generation_id?: string;
  server_key?: string;
  display_name?: string;
  port?: number;
  start_hash?: string;
  current_hash?: string;
}

export type ConflictAction = 'cancel' | 'open' | 'stop_and_regenerate';

interface ServerConflictDialogProps {
  result: ServerConflictResult;
  onAction(action: ConflictAction): void;
  onClose(): void;
}

type Choice = [
  label: string,
  variant: 'outline' | 'default' | 'secondary' | 'destructive',
  action: ConflictAction,
];

const short = (hash?: string) => <code className="font-mono">{(hash ?? '').slice(0, 6)}</code>;

function content(
  result: ServerConflictResult,
): { title: string; text: ReactNode; choices: Choice[] } | undefined {
  const name = <strong>{result.display_name}</strong>;
  switch (result.match) {
    case 'silent_attach':
      return {
        title: 'Server already running',
        text: (
          <>
            {name} is already running on port {result.port}.
          </>
        ),
        choices: [
          ['Cancel', 'outline', 'cancel'],
          ['Open running server', 'default', 'open'],
        ],
      };
    case 'drift':
      return {
        title: 'Code customized since start',
        text: (
          <>
            {name} is running, but the generated code on disk has changed since it started (hash{' '}
            {short(result.start_hash)} → {short(result.current_hash)}). Regenerating will discard
            those changes to <code className="font-mono">generated/</code>. Files in{' '}
            <code className="font-mono">user_code/</code> are preserved.
          </>
        ),
        choices: [
          ['Cancel', 'outline', 'cancel'],
          ['Open running server', 'secondary', 'open'],
          ['Stop & regenerate', 'destructive', 'stop_and_regenerate'],
        ],
      };
    case 'different_inputs':
      return {
        title: 'A server is running with different inputs',
        text: (
          <>
            {name} is running on port {result.port} with a different config.
          </>
        ),
        choices: [
          ['Keep it and cancel', 'outline', 'cancel'],
          ['Stop it and regenerate', 'destructive', 'stop_and_regenerate'],
        ],
      };
    default:
      return undefined;
  }
}

export function ServerConflictDialog({ result, onAction, onClose }: ServerConflictDialogProps) {
  const shown = content(result);
  if (!shown) return null;
  return (
    <Dialog open onOpenChange={(open) => !open && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{shown.title}</DialogTitle>
          <DialogDescription>{shown.text}</DialogDescription>
        </DialogHeader>
        <DialogFooter>
          {shown.choices.map(([label, variant, action]) => (
            <Button key={action} variant={variant} onClick={() => onAction(action)}>
              {label}
            </Button>
          ))}
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
