import { useEffect, useRef, useState } from 'react';
import { CommandClient } from '../../api';
import { columnInfo, type AvailableTable, type ColumnInfo } from '../availableTable';
import type { TableMode } from '../wizardState';

export interface MappingColumnsInput {
  selectedTables: readonly string[];
  availableTables: readonly AvailableTable[];
  selectedColumnsByTable: Record<string, string[]>;
  tableMode: TableMode;
}

type Lists = Record<string, ColumnInfo[]>;

const names = (list: readonly string[]): ColumnInfo[] => list.map((name) => ({ name }));

/** Loads each selected table's columns with their types, one table after the other. */
async function loadColumns(input: MappingColumnsInput): Promise<Lists> {
  const lists: Lists = {};
  for (const key of input.selectedTables) {
    const table = input.availableTables.find((t) => t.qualified === key);
    if (!table) continue;
    try {
      const answer = (await CommandClient.db.columns(table.name, table.schema)) as {
        columns?: unknown;
      };
      lists[key] = (Array.isArray(answer?.columns) ? answer.columns : []).map(columnInfo);
    } catch {
      const chosen = input.selectedColumnsByTable[key];
      lists[key] = names(chosen?.length ? chosen : table.columns);
    }
  }
  return lists;
}

/**
 * The columns of each selected table, reloaded whenever the selection, the listed tables'
 * columns, the column choice or the mode changes; a newer run voids an older one's answer.
 */
export function useMappingColumns(input: MappingColumnsInput) {
  const { selectedTables, availableTables, selectedColumnsByTable, tableMode } = input;
  const runKey =
    tableMode === 'tables' && selectedTables.length > 0
      ? JSON.stringify(
          selectedTables.map((key) => [
            key,
            availableTables.find((t) => t.qualified === key)?.columns ?? null,
            selectedColumnsByTable[key] ?? null,
          ]),
        )
      : null;
  const [loaded, setLoaded] = useState<{ key: string | null; lists: Lists }>({
    key: null,
    lists: {},
  });
  // The run key stands for the inputs; the run reads them as they are when it starts.
  const latest = useRef(input);
  useEffect(() => {
    latest.current = input;
  });
  useEffect(() => {
    if (runKey === null) return;
    let current = true;
    void loadColumns(latest.current).then((lists) => {
      if (current) setLoaded({ key: runKey, lists });
    });
    return () => {
      current = false;
    };
  }, [runKey]);

  /** The active table's list: loaded, else listed, narrowed to the column choice. */
  const columnsOf = (key: string | null): ColumnInfo[] => {
    if (key === null) return [];
    const listed = availableTables.find((t) => t.qualified === key);
    const fromLoad = loaded.lists[key];
    const list = fromLoad?.length ? fromLoad : names(listed?.columns ?? []);
    const chosen = selectedColumnsByTable[key];
    return chosen?.length ? list.filter((c) => chosen.includes(c.name)) : list;
  };
  return { columnsOf, loading: runKey !== null && loaded.key !== runKey };
}
