import { Copy } from 'lucide-react';
import type { ReactNode } from 'react';
import { Badge, Button, Card, CardContent, CardHeader, CardTitle } from '../../ui';
import { copyToClipboard } from './copyToClipboard';
import { artifactText, typeName } from './resultFormat';

export interface ArtifactManifestCardProps {
  apiName: string;
  apiType: string;
  dbKind?: string;
  generationId: string;
  bundleDigest?: string;
  libVersion?: string;
  artifactPath?: string;
  isCloud: boolean;
  onCopyJson?: () => void;
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center gap-2 py-1">
      <span className="w-[130px] shrink-0 text-xs uppercase text-muted-foreground">{label}</span>
      <span className="flex min-w-0 items-center gap-2 break-all">{children}</span>
    </div>
  );
}

function CopyButton({ value }: { value: string }) {
  return (
    <Button
      variant="ghost"
      size="icon"
      className="h-6 w-6 shrink-0"
      aria-label="Copy"
      onClick={() => void copyToClipboard(value)}
    >
      <Copy className="h-3 w-3" />
    </Button>
  );
}

/** The bundle's identifying facts; other props of the result are accepted and ignored. */
export function ArtifactManifestCard(p: ArtifactManifestCardProps) {
  return (
    <Card data-testid="artifact-manifest">
      <CardHeader className="flex flex-row items-center justify-between space-y-0 pb-2">
        <CardTitle className="text-base">Artifact manifest</CardTitle>
        {p.onCopyJson && (
          <Button variant="outline" size="sm" onClick={p.onCopyJson}>
            Copy json
          </Button>
        )}
      </CardHeader>
      <CardContent className="font-mono text-sm">
        <Row label="API name">
          <span>{p.apiName}</span>
          <Badge variant="secondary">{typeName(p.apiType).toUpperCase()}</Badge>
          {p.dbKind && <span>· {p.dbKind}</span>}
        </Row>
        <Row label="Generation ID">
          <span data-testid="generation-id">{p.generationId}</span>
          <CopyButton value={p.generationId} />
        </Row>
        {p.bundleDigest && (
          <Row label="Bundle digest">
            <span>
              sha256:<strong>{p.bundleDigest.slice(0, 6)}</strong>
              {p.bundleDigest.slice(6)}
            </span>
            <CopyButton value={p.bundleDigest} />
          </Row>
        )}
        {p.libVersion && (
          <Row label="Library">
            <span>vel-python3-lib</span>
            <Badge variant="outline">v{p.libVersion}</Badge>
          </Row>
        )}
        {p.artifactPath && (
          <Row label="Artifact">
            <span title={p.artifactPath}>{artifactText(p.artifactPath, p.isCloud)}</span>
          </Row>
        )}
        <Row label="Mode">
          <span
            className={`h-2 w-2 rounded-full ${p.isCloud ? 'bg-green-500' : 'bg-muted-foreground'}`}
          />
          <span>
            {p.isCloud ? 'Cloud · bundle uploaded' : 'Offline · no cloud bundle uploaded'}
          </span>
        </Row>
      </CardContent>
    </Card>
  );
}
