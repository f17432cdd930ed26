import { describe, expect, it } from 'vitest';
import type { AvailableTable } from '../availableTable';
import { tablesModeArgs } from '../generate';
import { syncPerTable } from '../selectionUpkeep';
import { emptyMcpConfig } from '../security/mcpConfig';
import { createWizardStore } from '../wizardState';
import { emptyFieldMapping, type FieldMapping } from './fieldMapping';
import {
  conflictText,
  generatableMappings,
  mappingConflicts,
  withoutConflict,
  wizardConflicts,
} from './mappingConflicts';

const TABLE: AvailableTable = {
  name: 't',
  schema: 'public',
  qualified: 'public.t',
  columns: ['id', 'email', 'name', 'balance'],
  columnTypes: {},
  rowCount: 1,
};
const MAPPING: FieldMapping = {
  ...emptyFieldMapping(),
  renames: { email: 'mail', name: 'full', balance: 'amount' },
  typeOverrides: { balance: 'string' },
  filterable: ['name', 'balance', 'email'],
  mandatoryFilters: ['email'],
  sortable: ['balance', 'id'],
  defaultSort: { column: 'email', order: 'desc' },
};
const input = (over = {}) => ({
  selectedTables: ['public.t'],
  availableTables: [TABLE],
  selectedColumnsByTable: { 'public.t': ['id', 'name', 'balance'] },
  fieldMappingByTable: { 'public.t': MAPPING },
  masksByTable: { t: ['balance'] },
  ...over,
});
const brief = (list: { kind: string; column: string; reason: string }[]) =>
  list.map((c) => `${c.kind} ${c.column} ${c.reason}`);

describe('mapping entries the generator refuses', () => {
  it('finds entries on unexposed columns and filters, sorts and retypes of masked ones', () => {
    expect(brief(mappingConflicts(input()))).toEqual([
      'rename email not_exposed',
      'typeOverride balance masked',
      'filter balance masked',
      'filter email not_exposed',
      'sort balance masked',
      'defaultSort email not_exposed',
    ]);
  });

  it('judges exposure only once the columns are known; masks always', () => {
    expect(
      brief(mappingConflicts(input({ availableTables: [], selectedColumnsByTable: {} }))),
    ).toEqual(['typeOverride balance masked', 'filter balance masked', 'sort balance masked']);
  });

  it('takes out exactly the refused entries, one at a time or all together', () => {
    const conflicts = mappingConflicts(input());
    const kept = generatableMappings({ 'public.t': MAPPING }, conflicts)['public.t'];
    expect(kept).toEqual({
      ...MAPPING,
      renames: { name: 'full', balance: 'amount' },
      typeOverrides: {},
      filterable: ['name'],
      mandatoryFilters: [],
      sortable: ['id'],
      defaultSort: null,
    });
    const one = withoutConflict({ 'public.t': MAPPING }, conflicts[0])['public.t'];
    expect(one).toEqual({ ...MAPPING, renames: { name: 'full', balance: 'amount' } });
    expect(mappingConflicts(input({ fieldMappingByTable: { 'public.t': kept } }))).toEqual([]);
  });

  it('says what the entry is and why it cannot be generated', () => {
    const [rename, override] = mappingConflicts(input());
    expect(conflictText(rename, MAPPING)).toBe(
      'Rename of "email" to "mail": the column is not exposed (it is unticked under Select Tables).',
    );
    expect(conflictText(override, MAPPING)).toMatch(
      /^Type override of "balance" \(string\): the column is masked under Security & Policy/,
    );
  });

  it('sends a REST generation only what can be generated, keeping the mask', () => {
    const base = createWizardStore().getState();
    const mcpConfig = syncPerTable(['public.t'], emptyMcpConfig());
    mcpConfig.perTable[0].maskedColumns = ['balance'];
    const s = {
      ...base,
      ...input(),
      selectedApiType: 'rest',
      mcpConfig,
    };
    expect(wizardConflicts(s)).toHaveLength(6);
    const args = tablesModeArgs(s);
    expect(args.field_mapping_by_table).toEqual({
      t: {
        filterable_columns: ['name'],
        mandatory_filters: [],
        sortable_columns: ['id'],
        default_sort: null,
        column_renames: { name: 'full', balance: 'amount' },
      },
    });
    expect(args.masked_columns_by_table).toEqual({ t: ['balance'] });
  });
});
