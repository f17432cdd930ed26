import { Badge } from '../../ui';
import { syncStatusLabels, type SyncStatus } from './syncTexts';

export function DraftSyncBadge({
  status,
  sentence,
}: {
  status: SyncStatus;
  sentence: string | null;
}) {
  const { label, classes } = syncStatusLabels[status];
  return (
    <div className="flex items-center gap-2">
      <Badge variant="outline" className={classes} title={sentence ?? undefined}>
        {label}
      </Badge>
      {sentence && (
        <span className="hidden max-w-[16rem] truncate text-xs text-muted-foreground md:inline">
          {sentence}
        </span>
      )}
    </div>
  );
}
