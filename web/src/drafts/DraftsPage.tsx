import { Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { Link, useNavigate } from 'react-router-dom';
import { toast } from '../ui/toast';
import { PageShell } from '../app/PageShell';
import {
  Button,
  Input,
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '../ui';
import { DraftCard } from './DraftCard';
import { draftEngines, visibleDrafts, type DraftSort } from './draftFacts';
import { LaunchPreferenceSwitch } from './LaunchPreferenceSwitch';
import { DraftSyncBadge } from './sync/DraftSyncBadge';
import { SyncNowButton } from './sync/SyncNowButton';
import { syncStatusText } from './sync/syncTexts';
import { useDraftSync } from './sync/useDraftSync';
import { useDrafts } from './useDrafts';

const ALL = 'all';
const resumeUrl = (draftId: string) => `/dravin?draftId=${encodeURIComponent(draftId)}`;

export default function DraftsPage() {
  const navigate = useNavigate();
  const { drafts, deleteDraft, renameDraft } = useDrafts({ includeDeleted: true });
  const sync = useDraftSync();
  const [search, setSearch] = useState('');
  const [engine, setEngine] = useState(ALL);
  const [sort, setSort] = useState<DraftSort>('updated');

  const live = drafts.filter((d) => d.deleted_at == null);
  const trashCount = drafts.length - live.length;
  const shown = visibleDrafts(live, { search, engine: engine === ALL ? null : engine, sort });
  const sentence = syncStatusText(sync);

  const rename = (draftId: string, name: string) =>
    renameDraft(draftId, name).catch(() =>
      toast.error("Couldn't rename the draft", {
        description: 'It changed on another device and the list was refreshed. Try again.',
      }),
    );

  return (
    <PageShell
      title="Your drafts"
      description="Resume an API in progress, or start a new one."
      actions={
        <>
          <DraftSyncBadge status={sync.syncStatus} sentence={sentence} />
          {sync.switchTo && sync.syncStatus === 'paused' && (
            <Button
              size="sm"
              variant="outline"
              disabled={sync.syncing}
              onClick={() => sync.switchTo && void sync.startSyncingAs(sync.switchTo.sub)}
            >
              Start syncing as {sync.switchTo.label}
            </Button>
          )}
          <SyncNowButton
            syncing={sync.syncing}
            sentence={sentence}
            onSync={() => void sync.syncNow()}
          />
          <LaunchPreferenceSwitch />
          <Button size="sm" onClick={() => navigate('/dravin')}>
            <Plus className="mr-1 h-4 w-4" />
            New draft
          </Button>
        </>
      }
    >
      <div className="mb-3 flex flex-wrap gap-2">
        <Input
          className="max-w-sm"
          placeholder="Search drafts by name, database, or table"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <Select value={engine} onValueChange={setEngine}>
          <SelectTrigger className="w-48" aria-label="Filter by database">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value={ALL}>All databases ({live.length})</SelectItem>
            {draftEngines(live).map((id) => (
              <SelectItem key={id} value={id}>
                {id}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        <Select value={sort} onValueChange={(value) => setSort(value as DraftSort)}>
          <SelectTrigger className="w-52" aria-label="Sort drafts">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            <SelectItem value="updated">Sort: Recently updated</SelectItem>
            <SelectItem value="name">Sort: Name</SelectItem>
            <SelectItem value="created">Sort: Created</SelectItem>
          </SelectContent>
        </Select>
      </div>
      <div className="space-y-2">
        {shown.map((draft) => (
          <DraftCard
            key={draft.draft_id}
            draft={draft}
            onResume={(id) => navigate(resumeUrl(id))}
            onDelete={(id) => void deleteDraft(id).catch(() => undefined)}
            onRename={rename}
          />
        ))}
        {shown.length === 0 && (
          <p className="py-8 text-center text-sm text-muted-foreground">
            {live.length === 0
              ? "No drafts yet — click 'New draft' to begin."
              : 'No drafts match your filter.'}
          </p>
        )}
      </div>
      <p className="mt-4 flex items-center gap-1 text-xs text-muted-foreground">
        <Trash2 className="h-3.5 w-3.5" />
        {trashCount} {trashCount === 1 ? 'draft' : 'drafts'} in trash
        {trashCount > 0 && <span>·</span>}
        <Link to="/drafts/trash" className="underline">
          View trash
        </Link>
      </p>
    </PageShell>
  );
}
