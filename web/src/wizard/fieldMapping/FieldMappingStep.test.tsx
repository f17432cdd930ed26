import { act, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import type { AvailableTable } from '../availableTable';
import { emptyFieldMapping, syncFieldMappings, type FieldMappingByTable } from './fieldMapping';
import { FieldMappingStep, type FieldMappingStepProps } from './FieldMappingStep';

const table = (schema: string, name: string, columns: string[]): AvailableTable => ({
  name,
  schema,
  qualified: `${schema}.${name}`,
  columns,
  columnTypes: {},
  rowCount: null,
});
const TABLES = [
  table('public', 'orders', ['id', 'status', 'email']),
  table('sales', 'items', ['sku', 'qty']),
];
const COLUMNS = {
  columns: [{ name: 'id', type: 'integer' }, { column_name: 'status', data_type: 'text' }, 'email'],
};

// jsdom lays nothing out: give the zones and the column cards places of their own.
const rect = (x: number, y: number, width: number, height: number) =>
  ({ x, y, left: x, top: y, width, height, right: x + width, bottom: y + height }) as DOMRect;
beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const zone = this.getAttribute('data-zone');
    if (zone === 'zone-filterable') return rect(400, 0, 300, 120);
    if (zone === 'zone-sortable') return rect(400, 200, 300, 120);
    if (this.hasAttribute('data-column')) return rect(0, 0, 300, 40);
    // The drag overlay is sized by its inline style.
    const style = (this as HTMLElement).style;
    if (style?.position === 'fixed')
      return rect(0, 0, parseFloat(style.width), parseFloat(style.height));
    return rect(0, 0, 0, 0);
  });
});
afterEach(() => vi.restoreAllMocks());

function renderStep(
  props: Partial<FieldMappingStepProps> = {},
  replies: Record<string, unknown> = {},
) {
  const bridge = installFakeBridge({ db_columns: COLUMNS, ...replies });
  const selected = props.selectedTables ?? ['public.orders'];
  const state = { maps: syncFieldMappings(selected, {}) };
  function Host() {
    const [maps, setMaps] = useState<FieldMappingByTable>(state.maps);
    state.maps = maps;
    return (
      <FieldMappingStep
        selectedTables={selected}
        availableTables={TABLES}
        selectedColumnsByTable={{}}
        tableMode="tables"
        {...props}
        fieldMappingByTable={maps}
        setFieldMappingByTable={setMaps}
      />
    );
  }
  render(<Host />);
  return { bridge, state, user: userEvent.setup() };
}

const zone = (name: string) => within(screen.getByRole('region', { name }));

describe('FieldMappingStep', () => {
  it('loads typed columns and maps filters and sort keys by buttons and by keyboard drag', async () => {
    const { bridge, state, user } = renderStep();
    expect(await screen.findByText('integer')).toBeInTheDocument();
    expect(bridge.calls).toEqual([
      { cmd: 'db_columns', args: { tableName: 'orders', schema: 'public' } },
    ]);
    expect(screen.getAllByText('unknown')).toHaveLength(1);

    const card = (name: string) =>
      within(screen.getByText(name, { selector: 'li[data-column] span span' }).closest('li')!);
    await user.click(card('status').getByRole('button', { name: '+ Filter' }));
    await user.click(
      zone('Filterable columns').getByRole('checkbox', { name: 'Mandatory status' }),
    );

    // Space picks the column up, an arrow moves it to the nearest zone that way, Space drops it.
    screen.getByRole('button', { name: 'Drag email' }).focus();
    await user.keyboard('[Space]');
    await user.keyboard('[ArrowRight]');
    await user.keyboard('[ArrowDown]');
    await user.keyboard('[Space]');
    await act(async () => {});
    expect(zone('Sortable columns').getByText('email')).toBeInTheDocument();

    screen.getByRole('button', { name: 'Drag id' }).focus();
    await user.keyboard('[Space]');
    await user.keyboard('[ArrowUp]'); // no zone above: stays
    await user.keyboard('[ArrowRight]');
    await user.keyboard('[Space]');
    await act(async () => {});

    await user.click(
      zone('Sortable columns').getByRole('checkbox', { name: 'Default sort email' }),
    );
    expect(state.maps['public.orders']).toEqual({
      ...emptyFieldMapping(),
      filterable: ['status', 'id'],
      mandatoryFilters: ['status'],
      sortable: ['email'],
      defaultSort: { column: 'email', order: 'asc' },
    });
    await user.click(zone('Filterable columns').getByRole('button', { name: 'Remove status' }));
    await user.click(zone('Sortable columns').getByRole('button', { name: 'Remove email' }));
    expect(state.maps['public.orders']).toMatchObject({
      filterable: ['id'],
      mandatoryFilters: [],
      sortable: [],
      defaultSort: null,
    });
  });

  it('falls back to the listed columns without types when loading fails', async () => {
    renderStep(
      {},
      {
        db_columns: () => {
          throw '{"code":"db.not_connected"}';
        },
      },
    );
    await act(async () => {});
    expect(screen.getAllByText('unknown')).toHaveLength(3);
    expect(screen.queryByText('Loading columns…')).toBeNull();
  });

  it('renames trimmed, retypes, and names the endpoint per table', async () => {
    const { user, state } = renderStep({ selectedTables: ['public.orders', 'sales.items'] });
    await screen.findByText('integer');
    const endpoint = screen.getByRole('textbox', { name: 'API endpoint' });
    expect(endpoint).toHaveAttribute('placeholder', 'orders');
    await user.type(endpoint, 'Order Items');
    expect(state.maps['public.orders'].endpointName).toBe('Order Items');

    await user.click(screen.getByRole('button', { name: 'Edit email' }));
    const rename = screen.getByRole('textbox', { name: 'Public name of email' });
    expect(rename).toHaveFocus();
    await user.clear(rename);
    await user.type(rename, '  contact ');
    expect(rename).toHaveValue('  contact ');
    expect(state.maps['public.orders'].renames).toEqual({ email: 'contact' });
    await user.tab();
    expect(rename).toHaveValue('contact');
    expect(screen.getByText('(email)')).toBeInTheDocument();

    await user.click(screen.getByRole('combobox', { name: 'Type of email' }));
    await user.click(await screen.findByRole('option', { name: 'object' }));
    expect(state.maps['public.orders'].typeOverrides).toEqual({ email: 'object' });

    await user.click(screen.getByRole('button', { name: 'items' }));
    expect(screen.getByRole('textbox', { name: 'API endpoint' })).toHaveValue('');
    await user.click(screen.getByRole('button', { name: 'orders' }));
    await user.click(screen.getByRole('button', { name: 'Reset all' }));
    expect(state.maps['public.orders']).toMatchObject({
      renames: {},
      typeOverrides: {},
      endpointName: 'Order Items',
    });
    expect(state.maps['sales.items']).toEqual(emptyFieldMapping());
  });

  it('narrows the cards by name or public name while the zones add all columns', async () => {
    const { user, state } = renderStep();
    await screen.findByText('integer');
    await user.type(screen.getByRole('textbox', { name: 'Search columns' }), 'STAT');
    expect(screen.getAllByRole('button', { name: /^Drag / })).toHaveLength(1);
    await user.click(zone('Sortable columns').getByRole('button', { name: '+ Add all' }));
    expect(state.maps['public.orders'].sortable).toEqual(['id', 'status', 'email']);
    await user.clear(screen.getByRole('textbox', { name: 'Search columns' }));
    await user.type(screen.getByRole('textbox', { name: 'Search columns' }), 'zzz');
    expect(screen.getByText('No columns.')).toBeInTheDocument();
  });

  it.each([
    [{ tableMode: 'query' as const }, /Field mapping applies to table selection/],
    [{ selectedTables: [] }, /Select one or more tables first\./],
  ])('shows a note instead of the editor (%j)', (props, note) => {
    renderStep(props);
    expect(screen.getByText(note)).toBeInTheDocument();
  });
});
