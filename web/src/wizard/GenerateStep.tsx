import { Loader2 } from 'lucide-react';
import { toast } from '../ui/toast';
import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors';
import { engineName } from '../database/databaseCatalog';
import { Badge, Card, CardContent, CardDescription, CardHeader, CardTitle, Input } from '../ui';
import { apiTypeName, languageName } from './ApiTypeStep';
import { GenerationResult, type GenerationResultProps } from './result/GenerationResult';
import { isMultiTable } from './steps';
import type { GenerationResultRecord, WizardModel } from './wizardState';

type GenerateView = Pick<
  WizardModel,
  | 'selectedDb'
  | 'dbConfig'
  | 'tableMode'
  | 'selectedTables'
  | 'selectedApiType'
  | 'selectedLanguage'
  | 'bundleName'
  | 'generating'
  | 'generated'
  | 'result'
  | 'durationMs'
>;

export interface GenerateStepProps extends GenerateView {
  onBundleNameChange: (name: string) => void;
  onStartPreview: () => void;
  onSendToHV: () => void;
}

export function readyDescription(
  s: Pick<GenerateView, 'selectedTables' | 'selectedApiType' | 'bundleName'>,
) {
  const type = apiTypeName(s.selectedApiType);
  return isMultiTable(s.selectedTables)
    ? `Generate ${type} bundle "${s.bundleName}" — ${s.selectedTables.length} tables`
    : `Generate ${type} API for ${s.selectedTables[0] ?? 'table'}`;
}

function Row({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 border-b py-2 text-sm last:border-0">
      <span className="text-muted-foreground">{label}</span>
      <span>{children}</span>
    </div>
  );
}

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);
const num = (v: unknown) => (typeof v === 'number' ? v : undefined);
const list = (v: unknown) => (Array.isArray(v) ? v.map(String) : undefined);

/** What the result card shows of a generation record and the wizard's choices. */
export function generationResultProps(
  p: GenerateView,
  result: GenerationResultRecord,
): Omit<GenerationResultProps, 'onDownload' | 'onStartPreview' | 'onSendToHV'> {
  return {
    generationId: text(result.generation_id) ?? text(result.generationId) ?? '—',
    apiName: text(result.api_name) ?? text(p.bundleName) ?? p.selectedTables[0] ?? '—',
    apiType: p.selectedApiType ?? 'rest',
    dbKind: p.selectedDb ?? '—',
    tableCount: p.selectedTables.length,
    columnsCount: num(result.columns_count) ?? 0,
    isCustomQuery: p.tableMode === 'query',
    bundleDigest: text(result.bundle_digest),
    bundleSize: num(result.bundle_size),
    libVersion: text(result.lib_version) ?? text(result.libVersion),
    artifactPath: text(result.artifact_path) ?? text(result.downloadUrl),
    isCloud: false,
    durationMs: p.durationMs ?? undefined,
    supportedTargets: list(result.supported_targets) ?? list(result.supportedTargets) ?? [],
    incompatibleTargets:
      list(result.incompatible_targets) ?? list(result.incompatibleTargets) ?? [],
  };
}

const DOWNLOAD_TEXT = 'Download the artifact zip from your local filesystem: ';

/** Saves the generation's archive into the user's download folder and says where it went. */
async function downloadArtifact(
  artifactPath: string | undefined,
  shown: { apiName: string; apiType: string },
) {
  if (!artifactPath) {
    toast.info(`${DOWNLOAD_TEXT}—`);
    return;
  }
  const name = shown.apiName === '—' ? 'bundle' : shown.apiName;
  try {
    const answer = (await CommandClient.gen.saveArtifact(
      artifactPath,
      undefined,
      `${name}-${shown.apiType}.zip`,
    )) as { saved_path?: unknown } | null;
    const saved = answer?.saved_path;
    toast.info(`${DOWNLOAD_TEXT}${typeof saved === 'string' ? saved : artifactPath}`);
  } catch (error) {
    showErrorToast(error, 'Download failed');
  }
}

export function GenerateStep(p: GenerateStepProps) {
  if (p.generated && p.result) {
    const shown = generationResultProps(p, p.result);
    return (
      <GenerationResult
        {...shown}
        onDownload={() => void downloadArtifact(text(p.result?.artifact_path), shown)}
        onStartPreview={p.onStartPreview}
        startPreviewLabel="Next: Preview →"
        onSendToHV={p.onSendToHV}
      />
    );
  }
  return (
    <Card>
      <CardHeader>
        <CardTitle>Ready to Generate</CardTitle>
        <CardDescription>{readyDescription(p)}</CardDescription>
      </CardHeader>
      <CardContent>
        {p.generating ? (
          <p className="flex items-center gap-2 text-sm">
            <Loader2 className="h-4 w-4 animate-spin" /> Generating API code...
          </p>
        ) : (
          <div>
            <Row label="Database">
              <Badge variant="secondary">{p.selectedDb ? engineName(p.selectedDb) : '—'}</Badge>
            </Row>
            <Row label="Host">
              <span className="font-mono">{p.dbConfig.host || p.dbConfig.region || '—'}</span>
            </Row>
            <Row label="Data Source">
              {p.tableMode === 'query' ? 'Custom query' : `${p.selectedTables.length} table(s)`}
            </Row>
            {isMultiTable(p.selectedTables) && (
              <div className="space-y-1 border-b py-2 text-sm">
                <label htmlFor="bundle-name" className="text-muted-foreground">
                  Bundle name
                </label>
                <Input
                  id="bundle-name"
                  className="font-mono"
                  placeholder="api_<auto>"
                  value={p.bundleName}
                  onChange={(e) => p.onBundleNameChange(e.target.value)}
                />
                <p className="text-xs text-muted-foreground">
                  Auto-named from selection. Edit to use your own name.
                </p>
              </div>
            )}
            <Row label="API Type">
              <Badge>{apiTypeName(p.selectedApiType)}</Badge>
            </Row>
            <Row label="Language">
              <Badge variant="outline">{languageName(p.selectedLanguage)}</Badge>
            </Row>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
