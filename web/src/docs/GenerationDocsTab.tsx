import { Suspense } from 'react';
import type { GenerationRecord } from '../api';
import { docPanels, hasDocPanel } from './docPanels';
import { firstSelectedTable } from './firstSelectedTable';

export function GenerationDocsTab({ record }: { record: GenerationRecord }) {
  const type = record.generatorType;
  if (!hasDocPanel(type))
    return <p className="text-sm text-muted-foreground">No docs available for this API type.</p>;
  const Panel = docPanels[type];
  // A REST generation's own folder holds its whole document; a lookup by table name would find
  // the newest generation of that table, or describe that one table alone.
  const ownDocument = type === 'rest' && !!record.localPath;
  return (
    <Suspense fallback={<p className="text-sm text-muted-foreground">Loading documentation…</p>}>
      <Panel
        generationId={record.generationId}
        localPath={record.localPath ?? undefined}
        tableName={ownDocument ? undefined : firstSelectedTable(record.tableSelections)}
      />
    </Suspense>
  );
}
