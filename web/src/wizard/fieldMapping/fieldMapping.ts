import { tablePart } from '../availableTable';

export type SortOrder = 'asc' | 'desc';

export interface FieldMapping {
  endpointName: string;
  filterable: string[];
  mandatoryFilters: string[];
  sortable: string[];
  defaultSort: { column: string; order: SortOrder } | null;
  renames: Record<string, string>;
  typeOverrides: Record<string, string>;
}

export type FieldMappingByTable = Record<string, FieldMapping>;

export const emptyFieldMapping = (): FieldMapping => ({
  endpointName: '',
  filterable: [],
  mandatoryFilters: [],
  sortable: [],
  defaultSort: null,
  renames: {},
  typeOverrides: {},
});

/** A stored mapping with every field present; drafts may carry older, partial records. */
export const completeMapping = (m: Partial<FieldMapping> | undefined): FieldMapping => ({
  ...emptyFieldMapping(),
  ...m,
});

export const OVERRIDE_TYPES = ['string', 'integer', 'number', 'boolean', 'object'] as const;

export function isEmptyFieldMapping(mapping: Partial<FieldMapping> | undefined): boolean {
  const m = completeMapping(mapping);
  return (
    m.endpointName.trim() === '' &&
    m.filterable.length === 0 &&
    m.mandatoryFilters.length === 0 &&
    m.sortable.length === 0 &&
    !m.defaultSort &&
    Object.keys(m.renames).length === 0 &&
    Object.keys(m.typeOverrides).length === 0
  );
}

export interface WireFieldMapping {
  endpoint_name?: string;
  filterable_columns?: string[];
  mandatory_filters?: string[];
  sortable_columns?: string[];
  default_sort?: FieldMapping['defaultSort'];
  column_renames?: Record<string, string>;
  type_overrides?: Record<string, string>;
}

export function fieldMappingToWire(
  mapping: Partial<FieldMapping> | undefined,
): WireFieldMapping | undefined {
  if (isEmptyFieldMapping(mapping)) return undefined;
  const m = completeMapping(mapping);
  const wire: WireFieldMapping = {};
  if (m.endpointName.trim() !== '') wire.endpoint_name = m.endpointName.trim();
  if (m.filterable.length || m.mandatoryFilters.length) {
    wire.filterable_columns = m.filterable;
    wire.mandatory_filters = m.mandatoryFilters;
  }
  if (m.sortable.length || m.defaultSort) {
    wire.sortable_columns = m.sortable;
    wire.default_sort = m.defaultSort ?? null;
  }
  if (Object.keys(m.renames).length) wire.column_renames = { ...m.renames };
  if (Object.keys(m.typeOverrides).length) wire.type_overrides = { ...m.typeOverrides };
  return wire;
}

/** `field_mapping_by_table`: non-empty mappings of the selection under their bare table names. */
export function buildFieldMappingByTable(
  selectedTables: readonly string[],
  mappings: Record<string, Partial<FieldMapping>>,
  tableOf: (key: string) => string = tablePart,
): Record<string, WireFieldMapping> | undefined {
  const out: Record<string, WireFieldMapping> = {};
  for (const key of selectedTables) {
    const wire = fieldMappingToWire(mappings[key]);
    if (wire) out[tableOf(key)] = wire;
  }
  return Object.keys(out).length ? out : undefined;
}

/** One mapping per selected key in selection order; the same map when nothing changed. */
export function syncFieldMappings(
  selectedTables: readonly string[],
  mappings: FieldMappingByTable,
): FieldMappingByTable {
  const keys = Object.keys(mappings);
  const same =
    keys.length === selectedTables.length && keys.every((k, i) => k === selectedTables[i]);
  if (same) return mappings;
  return Object.fromEntries(selectedTables.map((k) => [k, mappings[k] ?? emptyFieldMapping()]));
}

const withItem = (list: string[], item: string) => (list.includes(item) ? list : [...list, item]);
const without = (list: string[], item: string) => list.filter((x) => x !== item);
const omitKey = (map: Record<string, string>, key: string) => {
  const next = { ...map };
  delete next[key];
  return next;
};

/** The step's edits, each a new mapping made from the old one. */
export const mappingEdits = {
  addFilter: (m: FieldMapping, c: string): FieldMapping => ({
    ...m,
    filterable: withItem(m.filterable, c),
  }),
  removeFilter: (m: FieldMapping, c: string): FieldMapping => ({
    ...m,
    filterable: without(m.filterable, c),
    mandatoryFilters: without(m.mandatoryFilters, c),
  }),
  setMandatory: (m: FieldMapping, c: string, on: boolean): FieldMapping => ({
    ...m,
    mandatoryFilters: on ? withItem(m.mandatoryFilters, c) : without(m.mandatoryFilters, c),
  }),
  addSort: (m: FieldMapping, c: string): FieldMapping => ({
    ...m,
    sortable: withItem(m.sortable, c),
  }),
  removeSort: (m: FieldMapping, c: string): FieldMapping => ({
    ...m,
    sortable: without(m.sortable, c),
    defaultSort: m.defaultSort?.column === c ? null : m.defaultSort,
  }),
  setDefaultSort: (m: FieldMapping, c: string, on: boolean): FieldMapping => {
    if (on) return { ...m, defaultSort: { column: c, order: m.defaultSort?.order ?? 'asc' } };
    return m.defaultSort?.column === c ? { ...m, defaultSort: null } : m;
  },
  setSortOrder: (m: FieldMapping, c: string, order: SortOrder): FieldMapping => ({
    ...m,
    defaultSort: { column: c, order },
  }),
  allFilters: (m: FieldMapping, columns: string[]): FieldMapping => ({ ...m, filterable: columns }),
  clearFilters: (m: FieldMapping): FieldMapping => ({ ...m, filterable: [], mandatoryFilters: [] }),
  allSorts: (m: FieldMapping, columns: string[]): FieldMapping => ({ ...m, sortable: columns }),
  clearSorts: (m: FieldMapping): FieldMapping => ({ ...m, sortable: [], defaultSort: null }),
  rename: (m: FieldMapping, c: string, text: string): FieldMapping => {
    const name = text.trim();
    return {
      ...m,
      renames: name === '' || name === c ? omitKey(m.renames, c) : { ...m.renames, [c]: name },
    };
  },
  setType: (m: FieldMapping, c: string, type: string): FieldMapping => ({
    ...m,
    typeOverrides:
      type === DEFAULT_TYPE ? omitKey(m.typeOverrides, c) : { ...m.typeOverrides, [c]: type },
  }),
  clearOverride: (m: FieldMapping, c: string): FieldMapping => ({
    ...m,
    renames: omitKey(m.renames, c),
    typeOverrides: omitKey(m.typeOverrides, c),
  }),
  resetAll: (m: FieldMapping): FieldMapping => ({ ...m, renames: {}, typeOverrides: {} }),
  setEndpointName: (m: FieldMapping, text: string): FieldMapping => ({ ...m, endpointName: text }),
};

export const DEFAULT_TYPE = '__default__';

/** A map's own value of a key: column names such as "constructor" are plain keys here. */
export const own = (map: Record<string, string>, key: string): string | undefined =>
  Object.hasOwn(map, key) ? map[key] : undefined;

export const publicName = (m: FieldMapping, column: string) => own(m.renames, column) ?? column;
