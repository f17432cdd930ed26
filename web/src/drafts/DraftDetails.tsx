import { toast } from '../ui/toast';
import { showErrorToast } from '../app/errors';
import { Alert, AlertDescription, Button } from '../ui';
import { connectionFacts, selectedTablesOf, tableChipText } from './draftFacts';
import { DraftChip } from './DraftChip';
import { downloadDraftExport } from './draftExport';
import type { DraftRecord } from './draftRecord';

const SHOWN_TABLES = 10;

function Facts({ title, rows }: { title: string; rows: [string, string][] }) {
  return (
    <div>
      <p className="mb-1 text-xs font-semibold uppercase text-muted-foreground">{title}</p>
      <dl className="grid grid-cols-[6rem_1fr] gap-x-2 gap-y-0.5 text-sm">
        {rows.map(([label, value]) => (
          <div key={label} className="contents">
            <dt className="text-muted-foreground">{label}</dt>
            <dd className="truncate">{value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

function exportDraft(draft: DraftRecord) {
  try {
    downloadDraftExport(draft);
    toast.success('Draft exported');
  } catch (error) {
    showErrorToast(error, 'Export failed');
  }
}

export interface DraftDetailsProps {
  draft: DraftRecord;
  needsRegen: boolean;
  onDelete: () => void;
  onTriggerRename?: () => void;
}

export function DraftDetails({ draft, needsRegen, onDelete, onTriggerRename }: DraftDetailsProps) {
  const state = draft.state;
  const tables = selectedTablesOf(draft);
  const schemas = Array.isArray(state.selectedSchemas) ? state.selectedSchemas.join(', ') : '';
  const text = (value: unknown) => (typeof value === 'string' && value ? value : '—');
  return (
    <div className="space-y-3 border-t pt-3" data-support-redact>
      <div className="grid gap-4 md:grid-cols-2">
        <Facts title="Database connection" rows={connectionFacts(draft)} />
        <div className="space-y-2">
          <Facts
            title="Generation"
            rows={[
              ['API type', text(state.selectedApiType).toUpperCase()],
              ['Language', text(state.selectedLanguage)],
              ['Schemas', schemas || '—'],
              ['Tables', `${tables.length} selected`],
            ]}
          />
          <div className="flex flex-wrap gap-1">
            {tables.slice(0, SHOWN_TABLES).map((table) => (
              <DraftChip key={table}>{tableChipText(table)}</DraftChip>
            ))}
            {tables.length > SHOWN_TABLES && (
              <DraftChip>+{tables.length - SHOWN_TABLES} more</DraftChip>
            )}
          </div>
        </div>
      </div>
      {needsRegen && (
        <Alert className="border-amber-500/40 bg-amber-500/10 text-amber-800">
          <AlertDescription>
            Tables were changed after the last generation — Resume and re-run Generate to apply.
          </AlertDescription>
        </Alert>
      )}
      <div className="flex flex-wrap gap-2">
        {onTriggerRename && (
          <Button size="sm" variant="outline" onClick={onTriggerRename}>
            Rename
          </Button>
        )}
        <Button
          size="sm"
          variant="outline"
          onClick={() => toast.info('Duplicate is coming in Phase 2.')}
        >
          Duplicate
        </Button>
        <Button size="sm" variant="outline" onClick={() => exportDraft(draft)}>
          Export config (.json)
        </Button>
        <Button size="sm" variant="ghost" className="ml-auto text-destructive" onClick={onDelete}>
          Delete
        </Button>
      </div>
      <p className="text-xs text-muted-foreground">
        Revision {draft.revision} ·{' '}
        {draft.owner_sub === 'local-only' ? 'Local-only' : 'Cloud draft'}
      </p>
    </div>
  );
}
