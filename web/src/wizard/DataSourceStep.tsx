import { Loader2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { CommandClient } from '../api';
import { isSearchEngine } from '../database/databaseCatalog';
import {
  Card,
  CardContent,
  CardDescription,
  CardHeader,
  CardTitle,
  Tabs,
  TabsContent,
  TabsList,
  TabsTrigger,
} from '../ui';
import { columnInfo, type AvailableTable } from './availableTable';
import { ColumnsPanel, type ColumnsPanelState } from './ColumnsPanel';
import { CustomQueryPanel } from './CustomQueryPanel';
import { TableList } from './TableList';
import { useTableCountsLoader } from './useTableCountsLoader';
import type { TableMode } from './wizardState';
import { messageOf } from '../lib/errorText';

export interface DataSourceStepProps {
  selectedDb: string | null;
  tableMode: TableMode;
  onTableModeChange: (mode: TableMode) => void;
  selectedTables: readonly string[];
  onToggleTable: (qualified: string) => void;
  customQuery: string;
  onCustomQueryChange: (query: string) => void;
  /** The query whose preview succeeded, or null after a failed preview. */
  onQueryPreviewed?: (query: string | null) => void;
  availableTables: readonly AvailableTable[];
  loadingTables: boolean;
  selectedSchemas: readonly string[];
  selectedColumnsByTable: Readonly<Record<string, string[]>>;
  onColumnsChange: (qualified: string, columns: string[] | undefined) => void;
  onColumnsLoaded: (qualified: string, names: string[], types: Record<string, string>) => void;
}

export function dataSourceDescription(
  noun: string,
  loading: boolean,
  schemas: readonly string[],
  listed: number,
): string {
  if (loading) return `Querying database for ${noun}…`;
  if (schemas.length === 0) return `Select one or more schemas to load ${noun}`;
  const where = schemas.length === 1 ? `schema "${schemas[0]}"` : `${schemas.length} schemas`;
  return `${listed} ${noun} discovered in ${where}`;
}

function useColumnPanels(p: DataSourceStepProps) {
  const [panels, setPanels] = useState<Record<string, ColumnsPanelState>>({});
  const { availableTables, onColumnsLoaded } = p;

  const load = useCallback(
    async (table: AvailableTable) => {
      const key = table.qualified;
      setPanels((s) => ({ ...s, [key]: { status: 'loading' } }));
      try {
        const result = (await CommandClient.db.columns(table.name, table.schema)) as {
          columns?: unknown;
        };
        const columns = (Array.isArray(result?.columns) ? result.columns : []).map(columnInfo);
        setPanels((s) => ({ ...s, [key]: { status: 'loaded', columns } }));
        const types = Object.fromEntries(
          columns.filter((c) => c.type !== undefined).map((c) => [c.name, c.type as string]),
        );
        onColumnsLoaded(
          key,
          columns.map((c) => c.name),
          types,
        );
      } catch (error) {
        const message = messageOf(error);
        setPanels((s) => ({ ...s, [key]: { status: 'error', message } }));
      }
    },
    [onColumnsLoaded],
  );

  // Keys whose columns were asked for while selected; deselecting forgets them.
  const requested = useRef(new Set<string>());
  const selectedKey = p.selectedTables.join('\n');
  useEffect(() => {
    const selected = new Set(selectedKey ? selectedKey.split('\n') : []);
    for (const key of requested.current) if (!selected.has(key)) requested.current.delete(key);
    for (const key of selected) {
      const table = availableTables.find((t) => t.qualified === key);
      if (!table || requested.current.has(key)) continue;
      requested.current.add(key);
      void load(table);
    }
  }, [selectedKey, availableTables, load]);

  return { panels, load };
}

export function DataSourceStep(p: DataSourceStepProps) {
  const noun = isSearchEngine(p.selectedDb) ? 'indices' : 'tables';
  const { loader, version } = useTableCountsLoader();
  const { panels, load } = useColumnPanels(p);

  return (
    <Card>
      <CardHeader>
        <CardTitle>Select Data Source</CardTitle>
        <CardDescription>
          {dataSourceDescription(
            noun,
            p.loadingTables,
            p.selectedSchemas,
            p.availableTables.length,
          )}
        </CardDescription>
      </CardHeader>
      <CardContent>
        {p.loadingTables ? (
          <p className="flex items-center gap-2 text-sm text-muted-foreground">
            <Loader2 className="h-4 w-4 animate-spin" /> Querying database schema...
          </p>
        ) : (
          <Tabs value={p.tableMode} onValueChange={(v) => p.onTableModeChange(v as TableMode)}>
            <TabsList>
              <TabsTrigger value="tables">
                Select {noun === 'tables' ? 'Tables' : 'Indices'}
              </TabsTrigger>
              <TabsTrigger value="query">Custom Query</TabsTrigger>
            </TabsList>
            <TabsContent value="tables">
              <TableList
                noun={noun}
                tables={p.availableTables}
                selectedTables={p.selectedTables}
                showSchema={p.selectedSchemas.length > 1}
                loader={loader}
                version={version}
                onToggle={p.onToggleTable}
                renderColumns={(table) => (
                  <ColumnsPanel
                    state={panels[table.qualified] ?? { status: 'idle' }}
                    selected={p.selectedColumnsByTable[table.qualified]}
                    onChange={(cols) => p.onColumnsChange(table.qualified, cols)}
                    onRetry={() => void load(table)}
                  />
                )}
              />
            </TabsContent>
            <TabsContent value="query">
              <CustomQueryPanel
                query={p.customQuery}
                searchEngine={noun === 'indices'}
                onChange={p.onCustomQueryChange}
                onPreviewed={p.onQueryPreviewed}
              />
            </TabsContent>
          </Tabs>
        )}
      </CardContent>
    </Card>
  );
}
