import { ArrowLeft, RotateCcw } from 'lucide-react';
import { Link } from 'react-router-dom';
import { PageShell } from '../app/PageShell';
import { useNow } from '../lib/useNow';
import { Button } from '../ui';
import { trashDaysLeft } from './draftFacts';
import { UNTITLED_DRAFT } from './draftNames';
import type { DraftRecord } from './draftRecord';
import { useDrafts } from './useDrafts';

export default function DraftsTrashPage() {
  const { drafts, restoreDraft } = useDrafts({ includeDeleted: true });
  const now = useNow();
  const trashed = drafts
    .filter((d): d is DraftRecord & { deleted_at: number } => d.deleted_at != null)
    .sort((a, b) => b.deleted_at - a.deleted_at);
  return (
    <PageShell
      title="Trash"
      description="Deleted drafts are permanently removed after 30 days. Restore to put them back."
      actions={
        <Button size="sm" variant="outline" asChild>
          <Link to="/drafts">
            <ArrowLeft className="mr-1 h-4 w-4" />
            Back to drafts
          </Link>
        </Button>
      }
    >
      {trashed.length === 0 ? (
        <p className="py-8 text-center text-sm text-muted-foreground">Trash is empty.</p>
      ) : (
        <ul className="space-y-2">
          {trashed.map((draft) => (
            <li
              key={draft.draft_id}
              data-draft-id={draft.draft_id}
              className="flex items-center gap-3 rounded-lg border bg-card p-3"
            >
              <div className="min-w-0 flex-1">
                <p className="truncate font-medium">{draft.name || UNTITLED_DRAFT}</p>
                <p className="text-xs text-muted-foreground">
                  Deleted · permanent in {trashDaysLeft(draft.deleted_at, now)} days
                </p>
              </div>
              <Button
                size="sm"
                variant="outline"
                onClick={() => void restoreDraft(draft.draft_id).catch(() => undefined)}
              >
                <RotateCcw className="mr-1 h-4 w-4" />
                Restore
              </Button>
            </li>
          ))}
        </ul>
      )}
    </PageShell>
  );
}
