import { useState } from 'react';
import { Link, useLocation, useParams } from 'react-router-dom';
import { toast } from '../ui/toast';
import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors';
import { errorDetail, errorWords } from '../lib/errorText';
import { useCopyText } from '../lib/useCopyText';
import { Badge, Button } from '../ui';
import { landingValues } from './pickupValues';
import { usePickupLookups } from './usePickupLookups';

async function userSub(): Promise<string | null> {
  try {
    const session = (await CommandClient.auth.session()) as {
      cloud_user?: { sub?: unknown };
    } | null;
    const sub = session?.cloud_user?.sub;
    return typeof sub === 'string' ? sub : null;
  } catch (error) {
    console.warn('auth.session failed; publishing without user_sub:', error);
    return null;
  }
}

function CopyPath({ path }: { path: string }) {
  const { copied, copy } = useCopyText(() => toast.error('Copy failed'));
  return (
    <div className="flex items-center gap-2 rounded-md border p-2 text-sm">
      <span className="text-muted-foreground">Bundle path:</span>
      <code className="min-w-0 flex-1 truncate">{path}</code>
      <Button size="sm" variant="outline" onClick={() => copy(path)}>
        {copied ? 'Copied!' : 'Copy path'}
      </Button>
    </div>
  );
}

/** The landing page of a bundle imported from the cloud. */
export default function CloudImportPage() {
  const { genId = '' } = useParams();
  const state: unknown = useLocation().state;
  const { loaded, manifest, historyRecord, reloadHistory } = usePickupLookups(genId, !state);
  const [publishing, setPublishing] = useState(false);
  // A failed publish stays on the page until the next try: a toast is gone before it is read.
  const [publishError, setPublishError] = useState<string | null>(null);
  if (!loaded) return <div>Loading…</div>;

  const v = landingValues(state, manifest, historyRecord);

  const publish = async () => {
    if (!v.bundleName) return;
    setPublishing(true);
    setPublishError(null);
    try {
      await CommandClient.gen.publish({
        generation_id: genId,
        bundle_name: v.bundleName,
        api_type: v.apiType,
        user_sub: await userSub(),
      });
      await reloadHistory();
      toast.success('Published to workspace');
    } catch (error) {
      const words = errorWords(error, 'Publish failed');
      setPublishError(`${words.title} — ${errorDetail(words)}`);
      showErrorToast(error, 'Publish failed');
    } finally {
      setPublishing(false);
    }
  };

  return (
    <div className="mx-auto max-w-3xl space-y-4 p-2">
      <div className="flex flex-wrap gap-2">
        <Badge variant="secondary">From Cloud · {genId}</Badge>
        {v.published && <Badge>✓ In your workspace</Badge>}
      </div>
      <div>
        <h1 className="text-2xl font-semibold">Cloud Import</h1>
        {v.bundleName && (
          <p className="text-muted-foreground">
            Bundle &quot;{v.bundleName}&quot; — {v.apiType.toUpperCase()}
          </p>
        )}
      </div>
      <div className="flex flex-wrap gap-2">
        {v.runState ? (
          <Button asChild>
            <Link to={`/cloud-pickup/${genId}/run`} state={v.runState}>
              Run preview
            </Link>
          </Button>
        ) : (
          <span title="Bundle name not yet known — wait for the manifest to load">
            <Button disabled>Run preview</Button>
          </span>
        )}
        {v.firstTable ? (
          <Button asChild variant="secondary">
            <Link to={`/docs/${v.apiType}/${v.firstTable}`}>View docs</Link>
          </Button>
        ) : (
          <Button variant="secondary" disabled>
            View docs
          </Button>
        )}
        {v.published ? (
          <Button asChild variant="outline">
            <Link to="/history">Open in History</Link>
          </Button>
        ) : (
          <Button
            variant="outline"
            disabled={publishing || !v.bundleName}
            onClick={() => void publish()}
          >
            {publishing ? 'Publishing…' : 'Publish to Workspace'}
          </Button>
        )}
      </div>
      {publishError && (
        <p role="alert" className="text-sm text-destructive">
          {publishError}
        </p>
      )}
      {v.pickupDir && <CopyPath path={v.pickupDir} />}
    </div>
  );
}
