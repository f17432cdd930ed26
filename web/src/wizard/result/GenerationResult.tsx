import { Check } from 'lucide-react';
import { Button } from '../../ui';
import { ArtifactManifestCard } from './ArtifactManifestCard';
import { copyToClipboard } from './copyToClipboard';
import { DeployTargetsCard } from './DeployTargetsCard';
import { durationText, manifestJson, plural, sizeText, typeName } from './resultFormat';

export interface GenerationResultProps {
  generationId: string;
  apiName: string;
  apiType: string;
  dbKind: string;
  tableCount: number;
  columnsCount: number;
  isCustomQuery: boolean;
  bundleDigest?: string;
  bundleSize?: number;
  libVersion?: string;
  artifactPath?: string;
  isCloud: boolean;
  durationMs?: number;
  supportedTargets: string[];
  incompatibleTargets: string[];
  onDownload: () => void;
  onStartPreview?: () => void;
  startPreviewDisabled?: boolean;
  startPreviewLabel?: string;
  onSendToHV: () => void;
}

export function GenerationResult(p: GenerationResultProps) {
  const built = [
    p.isCustomQuery ? 'custom query' : plural(p.tableCount, 'table'),
    plural(p.columnsCount, 'column'),
    ...(typeof p.bundleSize === 'number' ? [`${sizeText(p.bundleSize)} universal bundle`] : []),
  ].join(' · ');
  const copyManifest = () => void copyToClipboard(manifestJson(p), 'Manifest copied to clipboard');
  return (
    <div className="space-y-4" data-testid="generation-result">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div className="space-y-1">
          <p className="flex items-center gap-2 font-mono text-xs uppercase text-green-600">
            <span className="inline-flex h-4 w-4 items-center justify-center rounded-full bg-green-600 text-white">
              <Check className="h-3 w-3" />
            </span>
            Generated
            {p.durationMs ? ` · ${durationText(p.durationMs)}` : ''}
          </p>
          <h2 className="text-xl font-semibold">Your {typeName(p.apiType)} API is ready.</h2>
          <p className="text-sm text-muted-foreground" data-testid="generation-built">
            Built <code className="rounded bg-muted px-1">{p.apiName}</code> · {built}
            {p.bundleDigest && (
              <>
                {' · sha256:'}
                <strong>{p.bundleDigest.slice(0, 6)}</strong>…{p.bundleDigest.slice(-5)}
              </>
            )}
          </p>
        </div>
        <div className="flex gap-2">
          <Button variant="outline" size="sm" onClick={p.onDownload}>
            Download
          </Button>
          {p.onStartPreview && (
            <Button size="sm" onClick={p.onStartPreview} disabled={p.startPreviewDisabled}>
              {p.startPreviewLabel ?? 'Start preview server'}
            </Button>
          )}
        </div>
      </div>
      <div className="grid gap-4 lg:grid-cols-[1.5fr_1fr]">
        <ArtifactManifestCard {...p} onCopyJson={copyManifest} />
        <DeployTargetsCard {...p} />
      </div>
    </div>
  );
}
