import { Loader2, Play } from 'lucide-react';
import { useState } from 'react';
import { toast } from '../ui/toast';
import { CommandClient } from '../api';
import { showErrorToast } from '../app/errors/showErrorToast';
import {
  Badge,
  Button,
  Table,
  TableBody,
  TableCell,
  TableHead,
  TableHeader,
  TableRow,
  Textarea,
} from '../ui';
import { columnInfo } from './availableTable';
import { NO_PREVIEW_COLUMNS } from './generate';
import { messageOf } from '../lib/errorText';

export interface QueryPreview {
  columns: string[];
  rows: Record<string, string>[];
}

const cellText = (v: unknown) =>
  v === undefined || v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);

/** Reads a `db_preview_query` answer; fails when it names no column. */
export function readPreview(result: unknown): QueryPreview {
  const r = (result ?? {}) as { columns?: unknown; rows?: unknown; data?: unknown };
  const columns = (Array.isArray(r.columns) ? r.columns : [])
    .map((c) => (typeof c === 'string' ? c : columnInfo(c).name))
    .filter((c) => c.trim() !== '');
  if (columns.length === 0) throw new Error(NO_PREVIEW_COLUMNS);
  const raw = Array.isArray(r.rows) ? r.rows : Array.isArray(r.data) ? r.data : [];
  const rows = raw.map((row) => {
    const obj = (row ?? {}) as Record<string, unknown>;
    return Object.fromEntries(columns.map((c) => [c, cellText(obj[c])]));
  });
  return { columns, rows };
}

export interface CustomQueryPanelProps {
  query: string;
  searchEngine: boolean;
  onChange: (query: string) => void;
  /** The query text whose preview succeeded, or null after a failed one. */
  onPreviewed?: (query: string | null) => void;
}

export function CustomQueryPanel({
  query,
  searchEngine,
  onChange,
  onPreviewed,
}: CustomQueryPanelProps) {
  const [running, setRunning] = useState(false);
  const [preview, setPreview] = useState<QueryPreview | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  const run = async () => {
    if (query.trim() === '') return;
    setRunning(true);
    try {
      setPreview(readPreview(await CommandClient.db.previewQuery(query, 5)));
      setFailure(null);
      onPreviewed?.(query);
      toast.success('Query executed — showing sample results');
    } catch (error) {
      // Results of an earlier query would pass for this one's.
      setPreview(null);
      setFailure(messageOf(error, 'Query failed'));
      onPreviewed?.(null);
      showErrorToast(error, 'Query failed');
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="space-y-3">
      <Textarea
        className="min-h-[120px] font-mono"
        aria-label="Custom query"
        placeholder={
          searchEngine
            ? '{ "query": { "match_all": {} } }'
            : 'SELECT * FROM users WHERE active = true'
        }
        value={query}
        onChange={(e) => onChange(e.target.value)}
      />
      <Button size="sm" onClick={() => void run()} disabled={running || query.trim() === ''}>
        {running ? (
          <>
            <Loader2 className="h-4 w-4 animate-spin" /> Running...
          </>
        ) : (
          <>
            <Play className="h-4 w-4" /> Run Preview
          </>
        )}
      </Button>
      {failure !== null && (
        <p role="alert" className="whitespace-pre-wrap text-sm text-destructive">
          {failure}
        </p>
      )}
      {preview && (
        <div className="space-y-2">
          <div className="flex items-center gap-2 text-sm font-medium">
            Query Results
            <Badge variant="secondary">
              {preview.columns.length} columns · {preview.rows.length} sample rows
            </Badge>
          </div>
          <div className="max-h-[300px] overflow-auto rounded-md border">
            <Table>
              <TableHeader>
                <TableRow>
                  {preview.columns.map((c) => (
                    <TableHead key={c}>{c}</TableHead>
                  ))}
                </TableRow>
              </TableHeader>
              <TableBody>
                {preview.rows.map((row, i) => (
                  <TableRow key={i}>
                    {preview.columns.map((c) => (
                      <TableCell key={c}>{row[c] === '' ? '—' : row[c]}</TableCell>
                    ))}
                  </TableRow>
                ))}
              </TableBody>
            </Table>
          </div>
          <p className="text-xs text-muted-foreground">
            These columns will be used as parameters for your generated API.
          </p>
        </div>
      )}
    </div>
  );
}
