import { DatabaseCatalog } from '../database/databaseCatalog';

export const UNTITLED_DRAFT = 'Untitled draft';

interface NamingState {
  selectedDb?: string | null;
  tableMode?: string;
  customQuery?: string;
  selectedTables?: readonly string[];
  selectedApiType?: string | null;
}

const tablePart = (qualified: string) => {
  const dot = qualified.indexOf('.');
  return dot < 0 ? qualified : qualified.slice(dot + 1);
};

/** The name a draft gets from what the wizard has chosen so far. */
export function autoDraftName(state: NamingState): string {
  const engine = state.selectedDb;
  if (!engine) return UNTITLED_DRAFT;
  if (state.tableMode === 'query' && state.customQuery?.trim()) return `${engine} · custom query`;
  const tables = state.selectedTables ?? [];
  if (tables.length === 0) return engine;
  const names = tables.slice(0, 2).map(tablePart).join(', ');
  if (tables.length > 2) return `${engine} · ${names} +${tables.length - 2}`;
  const apiType = state.selectedApiType ? ` (${state.selectedApiType.toUpperCase()})` : '';
  return `${engine} · ${names}${apiType}`;
}

/** Whether a stored name is an automatic one, so the wizard may keep renaming the draft. */
export function isAutoDraftName(name: string | null | undefined): boolean {
  if (!name || name.startsWith('Untitled')) return true;
  return DatabaseCatalog.some(({ id }) => name === id || name.startsWith(`${id} · `));
}
