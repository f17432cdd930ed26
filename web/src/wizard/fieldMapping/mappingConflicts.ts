import { tablePart, type AvailableTable } from '../availableTable';
import { maskableEntries, type McpConfig } from '../security/mcpConfig';
import {
  completeMapping,
  DEFAULT_TYPE,
  mappingEdits,
  own,
  type FieldMapping,
} from './fieldMapping';

export type ConflictKind = 'rename' | 'typeOverride' | 'filter' | 'sort' | 'defaultSort';
export type ConflictReason = 'not_exposed' | 'masked';

/** A mapping entry that the generator refuses, and why. */
export interface MappingConflict {
  /** The qualified name of the table whose mapping holds the entry. */
  table: string;
  kind: ConflictKind;
  column: string;
  reason: ConflictReason;
}

export interface ConflictInput {
  selectedTables: readonly string[];
  availableTables: readonly AvailableTable[];
  selectedColumnsByTable: Record<string, string[]>;
  fieldMappingByTable: Record<string, Partial<FieldMapping>>;
  /** The masks each bare table name carries. */
  masksByTable: Record<string, readonly string[]>;
}

// A mask hides a value: it can be neither searched, ordered by nor served as another type.
const MASK_REFUSES: ReadonlySet<ConflictKind> = new Set([
  'filter',
  'sort',
  'defaultSort',
  'typeOverride',
]);

function entriesOf(m: FieldMapping): [ConflictKind, string][] {
  return [
    ...Object.keys(m.renames).map((c): [ConflictKind, string] => ['rename', c]),
    ...Object.keys(m.typeOverrides).map((c): [ConflictKind, string] => ['typeOverride', c]),
    ...m.filterable.map((c): [ConflictKind, string] => ['filter', c]),
    ...m.sortable.map((c): [ConflictKind, string] => ['sort', c]),
    ...(m.defaultSort ? [['defaultSort', m.defaultSort.column] as [ConflictKind, string]] : []),
  ];
}

/** The columns a table serves; none when its columns are not known yet. */
function exposedColumns(input: ConflictInput, key: string): ReadonlySet<string> | null {
  const chosen = input.selectedColumnsByTable[key];
  if (chosen?.length) return new Set(chosen);
  const listed = input.availableTables.find((t) => t.qualified === key)?.columns ?? [];
  return listed.length ? new Set(listed) : null;
}

/** Every entry of the selected tables' mappings that cannot be generated, in table order. */
export function mappingConflicts(input: ConflictInput): MappingConflict[] {
  const out: MappingConflict[] = [];
  for (const table of input.selectedTables) {
    const exposed = exposedColumns(input, table);
    const masked = new Set(input.masksByTable[tablePart(table)] ?? []);
    for (const [kind, column] of entriesOf(completeMapping(input.fieldMappingByTable[table]))) {
      if (exposed && !exposed.has(column)) out.push({ table, kind, column, reason: 'not_exposed' });
      else if (masked.has(column) && MASK_REFUSES.has(kind))
        out.push({ table, kind, column, reason: 'masked' });
    }
  }
  return out;
}

/** The wizard's conflicts: its mappings against its column choice and the masks it sends. */
export function wizardConflicts(s: {
  selectedTables: readonly string[];
  availableTables: readonly AvailableTable[];
  selectedColumnsByTable: Record<string, string[]>;
  fieldMappingByTable: Record<string, Partial<FieldMapping>>;
  mcpConfig: McpConfig;
  selectedApiType: string | null;
}): MappingConflict[] {
  const entries = maskableEntries(s.mcpConfig.perTable, s.selectedApiType, s.availableTables);
  return mappingConflicts({
    ...s,
    masksByTable: Object.fromEntries(entries.map((e) => [e.table, e.maskedColumns])),
  });
}

/** The mapping without the one entry. */
export function removeConflict(mapping: FieldMapping, c: MappingConflict): FieldMapping {
  switch (c.kind) {
    case 'rename':
      return mappingEdits.rename(mapping, c.column, '');
    case 'typeOverride':
      return mappingEdits.setType(mapping, c.column, DEFAULT_TYPE);
    case 'filter':
      return mappingEdits.removeFilter(mapping, c.column);
    case 'sort':
      return { ...mapping, sortable: mapping.sortable.filter((x) => x !== c.column) };
    case 'defaultSort':
      return { ...mapping, defaultSort: null };
  }
}

/** The mappings with the one entry taken out of its table's mapping. */
export const withoutConflict = <M extends Record<string, Partial<FieldMapping>>>(
  mappings: M,
  c: MappingConflict,
): M => ({ ...mappings, [c.table]: removeConflict(completeMapping(mappings[c.table]), c) });

/** The mappings with every entry the generator would refuse taken out. */
export function generatableMappings(
  mappings: Record<string, Partial<FieldMapping>>,
  conflicts: readonly MappingConflict[],
): Record<string, Partial<FieldMapping>> {
  return conflicts.reduce(withoutConflict, mappings);
}

const WHAT: Record<ConflictKind, (m: FieldMapping, column: string) => string> = {
  rename: (m, c) => `Rename of "${c}" to "${own(m.renames, c) ?? c}"`,
  typeOverride: (m, c) => `Type override of "${c}" (${own(m.typeOverrides, c) ?? ''})`,
  filter: (_, c) => `Filter on "${c}"`,
  sort: (_, c) => `Sorting on "${c}"`,
  defaultSort: (_, c) => `Default sort by "${c}"`,
};

/** The entry and its reason in words. */
export function conflictText(
  c: MappingConflict,
  mapping: Partial<FieldMapping> | undefined,
): string {
  const reason =
    c.reason === 'masked'
      ? 'the column is masked under Security & Policy, so it cannot be filtered, sorted on or retyped'
      : 'the column is not exposed (it is unticked under Select Tables)';
  return `${WHAT[c.kind](completeMapping(mapping), c.column)}: ${reason}.`;
}
