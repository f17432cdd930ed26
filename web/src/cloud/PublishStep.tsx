import { CheckCircle2, ExternalLink, FolderKanban, Package } from 'lucide-react';
import { useEffect, useState } from 'react';
import { Link } from 'react-router-dom';
import { CommandClient } from '../api';
import { RuntimeConfig } from '../app/runtimeConfig';
import { styled } from '../ui/styled';
import { Badge, Button, Input, Label, OptionSelect } from '../ui';
import {
  canPublish,
  canSaveForLater,
  publishFormDefaults,
  sizeEstimateKb,
  summaryTail,
} from './publishForm';
import {
  useHalvornPublish,
  type NamedItem,
  type PublishState,
  type SaveState,
} from './useHalvornPublish';

const UNASSIGNED = '__unassigned__';

export interface PublishStepProps {
  artifactZip?: Uint8Array | null;
  artifactPath?: string | null;
  artifactDownloadUrl?: string | null;
  files: readonly { content?: string }[];
  apiType: string;
  language: string;
  selectedDb: string;
  deploymentTarget: string;
  tables: string[];
  bundleName: string | null;
  draftId: string;
  wizardState: Record<string, unknown>;
  onExit: () => void;
  onHvStateChange?: (state: { publishState: PublishState; saveState: SaveState }) => void;
}

const AmberBox = styled(
  'div',
  'space-y-2 rounded-md bg-amber-500/10 p-3 text-sm text-amber-800',
  'AmberBox',
);
const open = (url: string) => () => void CommandClient.openExternalUrl(url);
const member = (value: unknown, key: string, field: string): string => {
  const inner = (value as Record<string, Record<string, unknown> | undefined> | null)?.[key];
  return typeof inner?.[field] === 'string' ? (inner[field] as string) : '';
};

/** Publishes the generated bundle to a cloud workspace, or saves it there for later. */
export function PublishStep(p: PublishStepProps) {
  const hv = useHalvornPublish();
  const defaults = publishFormDefaults(p.apiType, p.selectedDb, p.language);
  const [chosen, setChosen] = useState('');
  const [name, setName] = useState(defaults.name);
  const [version, setVersion] = useState(defaults.version);
  const [description, setDescription] = useState(defaults.description);
  const [projects, setProjects] = useState<NamedItem[] | null>(null);
  const [projectId, setProjectId] = useState('');
  const { onHvStateChange } = p;
  const { publishState, saveState } = hv;

  // With none chosen, the first workspace of the list is the one.
  const workspaceId = chosen || (hv.workspaces[0]?.id ?? '');

  useEffect(() => {
    onHvStateChange?.({ publishState, saveState });
  }, [onHvStateChange, publishState, saveState]);

  useEffect(() => {
    if (!workspaceId) return;
    // Answers apply in the order they arrive.
    CommandClient.halvorn.listProjects(workspaceId).then(
      (list) => setProjects(Array.isArray(list) ? list : []),
      () => setProjects([]),
    );
  }, [workspaceId]);

  const chooseWorkspace = (id: string) => {
    setChosen(id);
    setProjectId('');
    setProjects(null);
  };
  const projectsLoading = workspaceId !== '' && projects === null;
  const projectList = projects ?? [];

  const metadata = {
    apiType: p.apiType,
    language: p.language,
    deploymentTarget: p.deploymentTarget,
    sourceRepo: 'vel-zephanor',
    generatedAt: new Date().toISOString(),
    tables: p.tables,
    bundleName: p.bundleName,
  };
  const gates = {
    online: hv.online,
    signedIn: hv.signedIn,
    workspaceId,
    name,
    artifactZip: p.artifactZip,
    artifactPath: p.artifactPath,
    artifactDownloadUrl: p.artifactDownloadUrl,
    draftArtifactsAvailable: hv.draftArtifactsAvailable,
  };
  const running = publishState === 'publishing' || saveState === 'saving';
  const workspaceName = hv.workspaces.find((w) => w.id === workspaceId)?.name;

  const publish = () =>
    hv.publish({
      workspaceId,
      artifactZip: p.artifactZip ?? new Uint8Array(),
      artifactPath: p.artifactPath,
      name,
      version,
      description,
      metadata,
      projectId: projectId || undefined,
    });
  const saveForLater = () =>
    hv.saveDraft({
      workspaceId,
      files: p.files,
      name,
      version,
      description,
      metadata,
      draftId: p.draftId,
      wizardState: p.wizardState,
    });

  if (publishState === 'success' && hv.publishedArtifact) {
    return (
      <div className="flex flex-col items-center gap-3 p-8 text-center">
        <CheckCircle2 className="h-10 w-10 text-green-600" />
        <h2 className="text-xl font-semibold">Published successfully</h2>
        <p className="text-muted-foreground">
          {member(hv.publishedArtifact, 'artifact', 'name')}{' '}
          {member(hv.publishedArtifact, 'artifact', 'version')}
          {workspaceName && ` to ${workspaceName}`}
        </p>
        <div className="flex gap-2">
          {hv.hvUrl && (
            <Button
              variant="outline"
              onClick={open(
                `${hv.hvUrl}/dashboard/workspaces/${workspaceId}/projects?tour=hv-deploy`,
              )}
            >
              <ExternalLink /> View in Halvorn
            </Button>
          )}
          <Button onClick={p.onExit}>Finish</Button>
        </div>
      </div>
    );
  }
  if (saveState === 'success' && hv.savedDraft) {
    return (
      <div className="flex flex-col items-center gap-3 p-8 text-center">
        <CheckCircle2 className="h-10 w-10 text-blue-600" />
        <h2 className="text-xl font-semibold">Saved as draft</h2>
        <p className="text-muted-foreground">
          {member(hv.savedDraft, 'draft', 'name')} {member(hv.savedDraft, 'draft', 'version')}
          {workspaceName && ` in ${workspaceName}`}
        </p>
        <div className="flex gap-2">
          <Button asChild variant="outline">
            <Link to="/drafts">View drafts</Link>
          </Button>
          <Button variant="secondary" onClick={p.onExit}>
            Done
          </Button>
          <Button disabled={running} onClick={() => void publish()}>
            Publish now
          </Button>
        </div>
      </div>
    );
  }

  const placeholder = hv.workspacesLoading
    ? 'Loading workspaces…'
    : hv.signInNeeded
      ? 'Sign in to load workspaces'
      : !hv.online
        ? 'Offline — reconnect to load workspaces'
        : hv.workspaces.length === 0
          ? 'No workspace available'
          : 'Select a workspace…';
  const workspacesPage = `${(hv.hvUrl ?? RuntimeConfig.halvornUrl).replace(/\/$/, '')}/dashboard/workspaces`;
  const kb = sizeEstimateKb(p.artifactZip, p.files);

  return (
    <div className="space-y-6">
      <div className="flex items-start justify-between gap-4">
        <div>
          <h2 className="text-xl font-semibold">Publish to Halvorn</h2>
          <p className="text-sm text-muted-foreground">
            Ship this generated API into a team workspace.
          </p>
        </div>
        {hv.signInNeeded ? (
          <Badge variant="secondary">Sign in to publish</Badge>
        ) : hv.online ? (
          <Badge className="text-xs bg-green-600 hover:bg-green-600">Online</Badge>
        ) : (
          <Badge variant="destructive">Offline</Badge>
        )}
      </div>

      <section className="space-y-3">
        <h3 className="flex items-center gap-2 font-medium">
          <FolderKanban className="h-4 w-4" /> Destination
        </h3>
        <div className="space-y-1">
          <Label htmlFor="publish-workspace">Workspace</Label>
          <OptionSelect
            id="publish-workspace"
            label="Workspace"
            value={workspaceId}
            options={hv.workspaces.map((w) => ({ value: w.id, label: w.name }))}
            onChange={chooseWorkspace}
            placeholder={placeholder}
            disabled={
              hv.workspacesLoading || !hv.online || !hv.signedIn || hv.workspaces.length === 0
            }
          />
          {hv.workspacesLoading && (
            <p className="text-xs text-muted-foreground">Loading workspaces…</p>
          )}
          {!hv.workspacesLoading && !hv.online && !hv.signInNeeded && (
            <p className="rounded-md bg-red-500/10 p-3 text-sm text-red-700">
              Cannot reach Velquor Cloud. Check your network connection, then try again.
            </p>
          )}
          {!hv.workspacesLoading && hv.signInNeeded && (
            <AmberBox>
              <p>Sign in to Velquor Cloud to load workspaces and publish.</p>
              {hv.hvUrl && (
                <Button size="sm" variant="outline" onClick={open(hv.hvUrl)}>
                  Open Velquor SaaS to sign in <ExternalLink />
                </Button>
              )}
            </AmberBox>
          )}
          {!hv.workspacesLoading && hv.online && !hv.signInNeeded && hv.workspaces.length === 0 && (
            <AmberBox>
              <p>
                No workspace exists for your account yet. Create one in SaaS (Halvorn), then return
                here to publish.
              </p>
              <Button size="sm" variant="outline" onClick={open(workspacesPage)}>
                Go to SaaS and create a workspace <ExternalLink />
              </Button>
            </AmberBox>
          )}
        </div>
        {workspaceId && (
          <div className="space-y-1">
            <Label htmlFor="publish-project">
              Project <span className="text-muted-foreground">(optional)</span>
            </Label>
            <OptionSelect
              id="publish-project"
              label="Project"
              value={projectId || UNASSIGNED}
              options={[
                { value: UNASSIGNED, label: 'Unassigned' },
                ...projectList.map((project) => ({ value: project.id, label: project.name })),
              ]}
              onChange={(value) => setProjectId(value === UNASSIGNED ? '' : value)}
              disabled={projectsLoading}
            />
          </div>
        )}
      </section>

      <section className="space-y-3">
        <h3 className="flex items-center gap-2 font-medium">
          <Package className="h-4 w-4" /> Artifact details
        </h3>
        <div className="flex gap-3">
          <div className="flex-1 space-y-1">
            <Label htmlFor="publish-name">Name</Label>
            <Input
              id="publish-name"
              placeholder="my-rest-api"
              value={name}
              onChange={(e) => setName(e.target.value)}
            />
          </div>
          <div className="w-32 space-y-1">
            <Label htmlFor="publish-version">Version</Label>
            <Input
              id="publish-version"
              placeholder="v1.0.0"
              value={version}
              onChange={(e) => setVersion(e.target.value)}
            />
          </div>
        </div>
        <div className="space-y-1">
          <Label htmlFor="publish-description">
            Description <span className="text-muted-foreground">(optional)</span>
          </Label>
          <textarea
            id="publish-description"
            rows={2}
            className="w-full resize-y rounded-md border bg-background p-2 text-sm"
            placeholder="Short note for your team…"
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </div>
        <p className="text-sm">
          <span className="font-medium">{p.files.length}</span>
          {p.files.length === 1 ? ' file' : ' files'}
          <span className="text-muted-foreground">
            {summaryTail(kb, p.apiType, p.tables.length)}
          </span>
        </p>
      </section>

      <div className="flex items-center justify-between border-t pt-4">
        <Button variant="outline" onClick={p.onExit}>
          Exit
        </Button>
        <div className="flex gap-2">
          <span
            title={
              hv.draftArtifactsAvailable
                ? undefined
                : 'Save for later — coming soon when Halvorn backend ships.'
            }
          >
            <Button
              variant="secondary"
              disabled={running || !canSaveForLater(gates)}
              onClick={() => void saveForLater()}
            >
              {saveState === 'saving' ? 'Saving…' : 'Save for later'}
            </Button>
          </span>
          <Button disabled={running || !canPublish(gates)} onClick={() => void publish()}>
            {publishState === 'publishing' ? 'Publishing…' : 'Publish'}
          </Button>
        </div>
      </div>
      {hv.errorMessage && (
        <p role="alert" className="text-sm text-destructive">
          {hv.errorMessage}
        </p>
      )}
    </div>
  );
}
