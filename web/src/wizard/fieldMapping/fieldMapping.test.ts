import { describe, expect, it } from 'vitest';
import {
  applyFieldMappingToOpenApi,
  overrideTypeSchema,
  toRouteSegment,
} from './applyFieldMappingToOpenApi';
import {
  buildFieldMappingByTable,
  emptyFieldMapping,
  fieldMappingToWire,
  mappingEdits as edit,
  syncFieldMappings,
  type FieldMapping,
} from './fieldMapping';

const fm = (patch: Partial<FieldMapping> = {}): FieldMapping => ({
  ...emptyFieldMapping(),
  ...patch,
});

describe('field mapping wire form', () => {
  it.each<[string, Partial<FieldMapping>, unknown]>([
    ['empty', {}, undefined],
    ['blank endpoint', { endpointName: '  ' }, undefined],
    ['trimmed endpoint', { endpointName: ' Order Items ' }, { endpoint_name: 'Order Items' }],
    [
      'default sort only',
      { defaultSort: { column: 'id', order: 'desc' } },
      { sortable_columns: [], default_sort: { column: 'id', order: 'desc' } },
    ],
    [
      'mandatory outside filterable',
      { mandatoryFilters: ['status'] },
      { filterable_columns: [], mandatory_filters: ['status'] },
    ],
    [
      'renames and overrides',
      { renames: { email: 'contact' }, typeOverrides: { total: 'number' } },
      { column_renames: { email: 'contact' }, type_overrides: { total: 'number' } },
    ],
  ])('%s', (_name, mapping, wire) => expect(fieldMappingToWire(mapping)).toEqual(wire));

  it('keys by bare table name, skips empty mappings, the later of one name wins', () => {
    const maps = {
      'public.users': fm({ sortable: ['id'] }),
      'audit.users': fm({ endpointName: 'people' }),
      'public.items': fm(),
    };
    expect(buildFieldMappingByTable(['public.users', 'audit.users', 'public.items'], maps)).toEqual(
      {
        users: { endpoint_name: 'people' },
      },
    );
    expect(buildFieldMappingByTable(['public.items', 'public.gone'], maps)).toBeUndefined();
  });

  it('keeps one mapping per selected key, and the same map when the keys match', () => {
    const maps = { 'public.a': fm({ sortable: ['x'] }) };
    expect(syncFieldMappings(['public.a'], maps)).toBe(maps);
    expect(syncFieldMappings(['public.b', 'public.a'], maps)).toEqual({
      'public.b': emptyFieldMapping(),
      'public.a': maps['public.a'],
    });
    expect(syncFieldMappings([], maps)).toEqual({});
  });
});

describe('field mapping edits', () => {
  it.each<[string, FieldMapping, (m: FieldMapping) => FieldMapping, Partial<FieldMapping>]>([
    [
      'filter added once',
      fm({ filterable: ['a'] }),
      (m) => edit.addFilter(m, 'a'),
      { filterable: ['a'] },
    ],
    [
      'removing a filter drops its mandatory flag',
      fm({ filterable: ['a', 'b'], mandatoryFilters: ['a'] }),
      (m) => edit.removeFilter(m, 'a'),
      { filterable: ['b'], mandatoryFilters: [] },
    ],
    [
      'removing the default sort column clears the default',
      fm({ sortable: ['a'], defaultSort: { column: 'a', order: 'desc' } }),
      (m) => edit.removeSort(m, 'a'),
      { sortable: [], defaultSort: null },
    ],
    [
      'a new default keeps the order',
      fm({ defaultSort: { column: 'a', order: 'desc' } }),
      (m) => edit.setDefaultSort(m, 'b', true),
      { defaultSort: { column: 'b', order: 'desc' } },
    ],
    [
      'turning off another column leaves the default',
      fm({ defaultSort: { column: 'a', order: 'asc' } }),
      (m) => edit.setDefaultSort(m, 'b', false),
      { defaultSort: { column: 'a', order: 'asc' } },
    ],
    [
      'clear filters empties mandatory too',
      fm({ filterable: ['a'], mandatoryFilters: ['a'] }),
      edit.clearFilters,
      { filterable: [], mandatoryFilters: [] },
    ],
    [
      'rename is trimmed',
      fm(),
      (m) => edit.rename(m, 'email', '  contact '),
      { renames: { email: 'contact' } },
    ],
    [
      'renaming to its own name removes the rename',
      fm({ renames: { email: 'contact' } }),
      (m) => edit.rename(m, 'email', 'email'),
      { renames: {} },
    ],
    [
      'the default type removes the override',
      fm({ typeOverrides: { a: 'integer' } }),
      (m) => edit.setType(m, 'a', '__default__'),
      { typeOverrides: {} },
    ],
  ])('%s', (_name, before, change, expected) => {
    expect(change(before)).toEqual({ ...before, ...expected });
  });
});

const listParams = [
  { name: 'limit', in: 'query', schema: { type: 'integer' } },
  { name: 'X-Trace', in: 'header', schema: { type: 'string' } },
];
const doc = () => ({
  openapi: '3.0.3',
  info: { title: 't', version: '1' },
  paths: {
    '/api/orders': { get: { parameters: listParams, responses: {} }, post: { responses: {} } },
    '/api/orders/{id}': { get: { responses: {} } },
    '/health': { get: { responses: {} } },
  },
  components: {
    schemas: {
      Order: {
        type: 'object',
        properties: { id: { type: 'integer' }, email: { type: 'string', format: 'email' } },
        required: ['id', 'email'],
      },
      Contact: { type: 'object', properties: { contact: { type: 'string' } } },
    },
  },
});
const paths = (d: Record<string, unknown>) =>
  d.paths as Record<string, Record<string, { parameters?: { name: string }[] }>>;
const paramNames = (d: Record<string, unknown>, p: string) =>
  paths(d)[p].get.parameters?.map((x) => x.name);

describe('applyFieldMappingToOpenApi', () => {
  it.each([
    ['Order Items', 'order_items'],
    ['a.b--c  d', 'a_b_c_d'],
    ['x__y', 'x_y'],
    ['Orders', 'orders'],
  ])('route segment of %j is %s', (text, segment) => expect(toRouteSegment(text)).toBe(segment));

  it.each([
    [undefined, 'string'],
    ['INT', 'integer'],
    ['double', 'number'],
    ['bool', 'boolean'],
    ['json', 'object'],
    ['constructor', 'string'],
    ['date', 'string'],
  ])('override type %s gives %s', (type, schemaType) =>
    expect(overrideTypeSchema(type)).toEqual({ type: schemaType }),
  );

  it('returns the document itself without mappings and tolerates partial documents', () => {
    const d = doc();
    expect(applyFieldMappingToOpenApi(d, {})).toBe(d);
    expect(
      applyFieldMappingToOpenApi({ openapi: '3.0.3' }, { 'public.x': fm({ sortable: ['a'] }) }),
    ).toEqual({ openapi: '3.0.3', paths: {}, components: { schemas: {} } });
    const noGet = { paths: { '/api/x': { post: {} } } };
    expect(
      applyFieldMappingToOpenApi(noGet, { 'public.x': fm({ sortable: ['a'] }) }).paths,
    ).toEqual(noGet.paths);
  });

  it('moves routes to the endpoint name and replaces query parameters by the mapping', () => {
    const mapping = fm({
      endpointName: 'Order Items',
      filterable: ['status', 'email'],
      mandatoryFilters: ['status', 'ghost'],
      sortable: ['id'],
      defaultSort: { column: 'id', order: 'desc' },
      renames: { email: 'contact' },
      typeOverrides: { status: 'integer' },
    });
    const out = applyFieldMappingToOpenApi(doc(), { 'public.orders': mapping });
    expect(Object.keys(paths(out))).toEqual([
      '/health',
      '/api/order_items',
      '/api/order_items/{id}',
    ]);
    const params = paths(out)['/api/order_items'].get.parameters as Record<string, unknown>[];
    expect(params.map((p) => p.name)).toEqual([
      'X-Trace',
      'page',
      'per_page',
      'status',
      'contact',
      'sort',
      'order',
    ]);
    expect(params[3]).toEqual({
      name: 'status',
      in: 'query',
      required: true,
      schema: { type: 'integer' },
      description: 'Mandatory filter: status',
    });
    expect(params[4]).toMatchObject({ required: false, description: 'Optional filter: contact' });
    expect(params[5]).toMatchObject({ schema: { type: 'string', enum: ['id'] } });
    expect(params[6]).toMatchObject({ schema: { enum: ['asc', 'desc'], default: 'desc' } });
    expect(paths(out)['/api/order_items'].post).toEqual({ responses: {} });
  });

  it('a default sort alone adds paging to the existing parameters and no sort', () => {
    const out = applyFieldMappingToOpenApi(doc(), {
      'public.orders': fm({ defaultSort: { column: 'id', order: 'asc' } }),
    });
    expect(paramNames(out, '/api/orders')).toEqual(['limit', 'X-Trace', 'page', 'per_page']);
    const again = applyFieldMappingToOpenApi(out, { 'public.orders': fm() });
    expect(paramNames(again, '/api/orders')).toEqual(['limit', 'X-Trace', 'page', 'per_page']);
  });

  it('a single mapping applies to a single collection whose segment matches nothing', () => {
    const d = { paths: { '/api/items': { get: {} } } };
    const out = applyFieldMappingToOpenApi(d, { 'public.orders': fm({ sortable: ['a'] }) });
    expect(Object.keys(paths(out))).toEqual(['/api/orders']);
    const two = applyFieldMappingToOpenApi(d, {
      'public.orders': fm({ sortable: ['a'] }),
      'public.lines': fm(),
    });
    expect(Object.keys(paths(two))).toEqual(['/api/items']);
  });

  it('merges two tables whose endpoints normalise alike, the later operations winning', () => {
    const d = {
      paths: {
        '/api/a': { get: { summary: 'a' }, post: { summary: 'a' } },
        '/api/b': { get: { summary: 'b' } },
      },
    };
    const out = applyFieldMappingToOpenApi(d, {
      'public.a': fm({ endpointName: 'Shared' }),
      'public.b': fm({ endpointName: 'shared' }),
    });
    const shared = paths(out)['/api/shared'] as Record<string, { summary: string }>;
    expect(Object.keys(paths(out))).toEqual(['/api/shared']);
    expect([shared.get.summary, shared.post.summary]).toEqual(['b', 'a']);
  });

  it('renames and retypes schema properties, also those already under the public name', () => {
    const mapping = fm({ renames: { email: 'contact' }, typeOverrides: { email: 'object' } });
    const out = applyFieldMappingToOpenApi(doc(), { 'public.orders': mapping });
    const schemas = (out.components as { schemas: Record<string, Record<string, unknown>> })
      .schemas;
    expect(schemas.Order.properties).toEqual({
      id: { type: 'integer' },
      contact: { type: 'object', format: 'email' },
    });
    expect(schemas.Order.required).toEqual(['id', 'contact']);
    expect(schemas.Contact.properties).toEqual({ contact: { type: 'object' } });
    expect(applyFieldMappingToOpenApi(out, { 'public.orders': mapping })).toEqual(out);
  });

  it('treats column names like constructor as plain keys', () => {
    const d = {
      components: { schemas: { T: { properties: { constructor: { type: 'string' } } } } },
    };
    const out = applyFieldMappingToOpenApi(d, { 't.t': fm({ renames: { toString: 'x' } }) });
    expect(out.components).toEqual(d.components);
  });
});
