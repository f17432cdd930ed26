import { CheckCircle2, Loader2 } from 'lucide-react';
import { engineName } from '../database/databaseCatalog';
import { Badge, Card, CardContent, CardDescription, CardHeader, CardTitle, Input } from '../ui';
import { apiTypeName, languageName } from './ApiTypeStep';
import { isMultiTable } from './steps';
import type { WizardModel } from './wizardState';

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
>;

export interface GenerateStepProps extends GenerateView {
  onBundleNameChange: (name: string) => void;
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

// Stands in for the full result card until it is built: what was generated, from the record.
function GeneratedSummary({ result }: { result: Record<string, unknown> }) {
  const id = result.generation_id ?? result.generationId ?? '—';
  return (
    <div className="space-y-1 rounded-lg border p-4 text-sm" data-testid="generated">
      <p className="flex items-center gap-2 font-medium text-green-600">
        <CheckCircle2 className="h-4 w-4" /> Generated
      </p>
      <p>
        Generation ID: <span className="font-mono">{String(id)}</span>
      </p>
      {typeof result.bundle_size === 'number' && <p>Bundle size: {result.bundle_size} bytes</p>}
      {typeof result.columns_count === 'number' && <p>Columns: {result.columns_count}</p>}
    </div>
  );
}

export function GenerateStep(p: GenerateStepProps) {
  if (p.generated && p.result) return <GeneratedSummary result={p.result} />;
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
