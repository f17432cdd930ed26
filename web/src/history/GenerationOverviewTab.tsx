import type { ReactNode } from 'react';
import type { GenerationRecord } from '../api';
import { Badge, Card } from '../ui';
import { tableNames } from './historyFacts';

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[100px_1fr] gap-2 py-1 text-sm">
      <span className="text-muted-foreground">{label}</span>
      <span className="min-w-0 break-all">{children}</span>
    </div>
  );
}

export function GenerationOverviewTab({ record }: { record: GenerationRecord }) {
  const tables = tableNames(record.tableSelections);
  return (
    <Card className="p-4">
      <h2 className="mb-2 font-semibold">Info</h2>
      <Row label="Generation ID">
        <code>{record.generationId}</code>
      </Row>
      <Row label="Created">{record.createdAt}</Row>
      <Row label="API Type">
        <Badge variant="outline">{(record.generatorType ?? '').toUpperCase()}</Badge>
      </Row>
      <Row label="DB">{record.dbKind}</Row>
      <Row label="Tables">{tables.length ? tables.join(', ') : '—'}</Row>
      <Row label="Path">{record.localPath ? <code>{record.localPath}</code> : '—'}</Row>
      <Row label="Source">{record.source}</Row>
      {record.generationHash && (
        <Row label="Fingerprint">{`${record.generationHash.slice(0, 12)}…`}</Row>
      )}
    </Card>
  );
}
