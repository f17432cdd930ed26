import { Suspense } from 'react';
import type { GenerationRecord } from '../api';
import { docPanels, hasDocPanel } from './docPanels';
import { firstSelectedTable } from './firstSelectedTable';

export function GenerationDocsTab({ record }: { record: GenerationRecord }) {
  const type = record.generatorType;
  if (!hasDocPanel(type))
    return <p className="text-sm text-muted-foreground">No docs available for this API type.</p>;
  const Panel = docPanels[type];
  return (
    <Suspense fallback={<p className="text-sm text-muted-foreground">Loading documentation…</p>}>
      <Panel
        generationId={record.generationId}
        localPath={record.localPath ?? undefined}
        tableName={firstSelectedTable(record.tableSelections)}
      />
    </Suspense>
  );
}
