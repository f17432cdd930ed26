import { ChevronRight, FileText } from 'lucide-react';
import { useState } from 'react';
import { useServers } from '../app/stores/servers';
import { useNow } from '../lib/useNow';
import { Button, joinClasses } from '../ui';
import {
  WIZARD_STEPS,
  draftServer,
  draftSummary,
  hasSavedConnection,
  progressPercent,
  relativeAge,
} from './draftFacts';
import { DraftChip } from './DraftChip';
import { DraftDetails } from './DraftDetails';
import { isAutoDraftName } from './draftNames';
import { DraftNameEditor } from './DraftNameEditor';
import type { DraftRecord } from './draftRecord';

export interface DraftCardProps {
  draft: DraftRecord;
  onResume: (draftId: string) => void;
  onDelete: (draftId: string) => void;
  onRename?: (draftId: string, name: string) => void;
}

export function DraftCard({ draft, onResume, onDelete, onRename }: DraftCardProps) {
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const { servers } = useServers();
  const now = useNow();
  const server = draftServer(draft.state, servers);
  const generated = draft.state.generated === true;
  const needsRegen = generated && !server;
  const id = draft.draft_id;
  const rename = onRename && ((name: string) => onRename(id, name));
  const step = draft.last_step + 1;
  const percent = progressPercent(draft.last_step);

  return (
    <div
      className={joinClasses('rounded-lg border bg-card p-3', open && 'border-primary')}
      data-draft-id={id}
    >
      <div className="flex items-center gap-3">
        <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-md bg-muted">
          <FileText className="h-4 w-4 text-muted-foreground" />
        </div>
        <div className="min-w-0 flex-1 space-y-1">
          <div className="flex flex-wrap items-center gap-2">
            <DraftNameEditor
              name={draft.name}
              editing={editing}
              onEditingChange={setEditing}
              onRename={rename}
            />
            {isAutoDraftName(draft.name) && !editing && <DraftChip>auto-named</DraftChip>}
            {server && (
              <DraftChip tone="emerald">
                <span className="h-1.5 w-1.5 rounded-full bg-emerald-500" />
                preview on :{String(server.port)}
              </DraftChip>
            )}
            {needsRegen && <DraftChip tone="amber">needs regen</DraftChip>}
            {!server && hasSavedConnection(draft) && (
              <DraftChip tone="amber">needs reconnect</DraftChip>
            )}
          </div>
          <p className="truncate text-xs text-muted-foreground" data-support-redact>
            {`${draftSummary(draft)} · Updated ${relativeAge(draft.updated_at, now)}`}
          </p>
          <div className="flex items-center gap-2 text-xs text-muted-foreground">
            <div className="h-1 w-24 overflow-hidden rounded-full bg-muted">
              <div
                role="progressbar"
                aria-valuenow={percent}
                className="h-full bg-primary"
                style={{ width: `${percent}%` }}
              />
            </div>
            <span>
              Step {step} of {WIZARD_STEPS}
              {server ? ' · Running' : needsRegen ? ' · Input changed' : ''}
            </span>
          </div>
        </div>
        <Button size="sm" onClick={() => onResume(id)}>
          Resume
        </Button>
        <Button
          size="icon"
          variant="ghost"
          aria-label={open ? 'collapse' : 'expand'}
          aria-expanded={open}
          onClick={() => setOpen(!open)}
        >
          <ChevronRight
            className={joinClasses('h-4 w-4 transition-transform', open && 'rotate-90')}
          />
        </Button>
      </div>
      {open && (
        <div className="mt-3">
          <DraftDetails
            draft={draft}
            needsRegen={needsRegen}
            onDelete={() => onDelete(id)}
            onTriggerRename={rename && (() => setEditing(true))}
          />
        </div>
      )}
    </div>
  );
}
