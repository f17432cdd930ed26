import { Check, ChevronRight, Cloud, Monitor, X } from 'lucide-react';
import { Link, useNavigate } from 'react-router-dom';
import { ApiError, type GenerationRecord } from '../api';
import { errorDetail, errorWords } from '../lib/errorText';
import { useServers } from '../app/stores/servers';
import {
  Badge,
  Card,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
  joinClasses,
} from '../ui';
import { formatCreated, generatorTypeColours, sourceLabel, tablesCell } from './historyFacts';

/** A failed generation: the catalogue's title for its code, the reason and hint on hover. */
function FailedCell({ code, message }: { code: string | null; message: string | null }) {
  const words = code ? errorWords(new ApiError(code, undefined, message ?? undefined)) : null;
  return (
    <span
      className="flex items-center gap-1 text-destructive"
      title={words ? errorDetail(words) : (message ?? undefined)}
    >
      <X className="h-4 w-4" />
      {words?.title ?? 'Error'}
    </span>
  );
}

export function HistoryRow({ record, onClick }: { record: GenerationRecord; onClick: () => void }) {
  const { servers } = useServers();
  const id = record.generationId ?? '';
  const server = servers.find((s) => s.generation_id === id);
  const type = record.generatorType ?? '';
  const source = record.source ?? '';
  const ok = record.status === 'success';
  return (
    <TableRow className="cursor-pointer" data-generation-id={id} onClick={onClick}>
      <TableCell className="whitespace-nowrap">{formatCreated(record.createdAt)}</TableCell>
      <TableCell>
        <Badge variant="outline" className={joinClasses('font-mono', generatorTypeColours[type])}>
          {type.toUpperCase()}
        </Badge>
      </TableCell>
      <TableCell>{record.dbKind}</TableCell>
      <TableCell>{tablesCell(record.tableSelections)}</TableCell>
      <TableCell>
        {ok ? (
          <span className="flex items-center gap-1 text-emerald-600">
            <Check className="h-4 w-4" />
            Success
          </span>
        ) : (
          <FailedCell code={record.errorCode} message={record.errorMessage} />
        )}
        {server && (
          <Badge variant="outline" className="mt-1 border-emerald-500/40 text-emerald-600">
            <span className="mr-1 h-1.5 w-1.5 rounded-full bg-emerald-500" />
            Running on {String(server.port)}
          </Badge>
        )}
      </TableCell>
      <TableCell>
        <span className="flex items-center gap-1">
          {source === 'local' ? <Monitor className="h-4 w-4" /> : <Cloud className="h-4 w-4" />}
          {sourceLabel(source)}
        </span>
        <Link
          to={`/dravin?clone_from=${encodeURIComponent(id)}`}
          className="text-xs text-primary underline"
          onClick={(event) => event.stopPropagation()}
        >
          Clone to wizard
        </Link>
      </TableCell>
      <TableCell>
        <ChevronRight className="h-4 w-4 text-muted-foreground" />
      </TableCell>
    </TableRow>
  );
}

export function HistoryTable({
  items,
  onRowClick,
}: {
  items: GenerationRecord[];
  onRowClick?: (record: GenerationRecord) => void;
}) {
  const navigate = useNavigate();
  const open = (record: GenerationRecord) =>
    onRowClick ? onRowClick(record) : navigate(`/history/${record.generationId ?? ''}`);
  return (
    <Card>
      <Table>
        <TableHeader>
          <TableRow>
            <TableHead className="w-[180px]">Created</TableHead>
            <TableHead className="w-[80px]">Type</TableHead>
            <TableHead className="w-[120px]">DB</TableHead>
            <TableHead>Tables</TableHead>
            <TableHead className="w-[140px]">Status</TableHead>
            <TableHead className="w-[140px]">Source</TableHead>
            <TableHead className="w-[40px]" />
          </TableRow>
        </TableHeader>
        <TableBody>
          {items.map((record) => (
            <HistoryRow key={record.generationId} record={record} onClick={() => open(record)} />
          ))}
        </TableBody>
      </Table>
    </Card>
  );
}
