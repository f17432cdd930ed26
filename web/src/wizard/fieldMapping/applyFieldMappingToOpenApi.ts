import { tablePart } from '../availableTable';
import { completeMapping, own, publicName, type FieldMapping } from './fieldMapping';

type Obj = Record<string, unknown>;
const isObject = (v: unknown): v is Obj => typeof v === 'object' && v !== null && !Array.isArray(v);

/** "Order Items" gives "order_items": dots, blanks and hyphens become one underscore. */
export const toRouteSegment = (text: string) =>
  text
    .replace(/[.\s-]+/g, '_')
    .replace(/_+/g, '_')
    .toLowerCase();

const OVERRIDE_SCHEMA_TYPES: Record<string, string> = {
  integer: 'integer',
  int: 'integer',
  number: 'number',
  float: 'number',
  double: 'number',
  boolean: 'boolean',
  bool: 'boolean',
  object: 'object',
  json: 'object',
};

export const overrideTypeSchema = (type: string | undefined) => ({
  type: own(OVERRIDE_SCHEMA_TYPES, (type ?? 'string').toLowerCase()) ?? 'string',
});

const pageParameters = (): Obj[] => [
  {
    name: 'page',
    in: 'query',
    required: false,
    schema: { type: 'integer', default: 1, minimum: 1 },
    description: 'Page number (1-based)',
  },
  {
    name: 'per_page',
    in: 'query',
    required: false,
    schema: { type: 'integer', default: 20, minimum: 1 },
    description: 'Results per page',
  },
];

/** The query parameters of a mapped collection: paging, filters, then sorting. */
export function mappingListParameters(mapping: FieldMapping): Obj[] {
  const params = pageParameters();
  for (const column of mapping.filterable) {
    const name = publicName(mapping, column);
    const required = mapping.mandatoryFilters.includes(column);
    params.push({
      name,
      in: 'query',
      required,
      schema: overrideTypeSchema(own(mapping.typeOverrides, column)),
      description: `${required ? 'Mandatory' : 'Optional'} filter: ${name}`,
    });
  }
  if (mapping.sortable.length > 0) {
    params.push(
      {
        name: 'sort',
        in: 'query',
        required: false,
        schema: { type: 'string', enum: mapping.sortable.map((c) => publicName(mapping, c)) },
        description: 'Sort column',
      },
      {
        name: 'order',
        in: 'query',
        required: false,
        schema: {
          type: 'string',
          enum: ['asc', 'desc'],
          default: mapping.defaultSort?.order ?? 'asc',
        },
        description: 'Sort direction',
      },
    );
  }
  return params;
}

/**
 * Property names by the renames, types by the overrides; a property already under its public
 * name keeps it and still takes the overrides of its column.
 */
export function renameSchemaProperties(schema: unknown, mapping: FieldMapping): unknown {
  if (!isObject(schema) || !isObject(schema.properties)) return schema;
  const { renames, typeOverrides } = mapping;
  const columnOf = new Map<string, string>();
  for (const [column, name] of Object.entries(renames)) {
    if (name && name !== column) columnOf.set(name, column);
  }
  const properties = new Map<string, unknown>();
  for (const [n, property] of Object.entries(schema.properties)) {
    const c = columnOf.get(n) ?? n;
    const name = own(renames, n) || own(renames, c) || n;
    const type = own(typeOverrides, n) || own(typeOverrides, c);
    properties.set(name, type && isObject(property) ? { ...property, type } : property);
  }
  const out: Obj = { ...schema, properties: Object.fromEntries(properties) };
  if (Array.isArray(schema.required)) {
    out.required = schema.required.map((r) => (typeof r === 'string' && own(renames, r)) || r);
  }
  return out;
}

const COLLECTION = /^\/api\/([^/]+)\/?$/;
const ITEM = /^\/api\/([^/]+)\/\{([^}]+)\}\/?$/;

const hasListColumns = (m: FieldMapping) =>
  m.filterable.length > 0 || m.mandatoryFilters.length > 0 || m.sortable.length > 0;

function mapCollectionGet(pathItem: Obj, mapping: FieldMapping): Obj {
  if (!isObject(pathItem.get)) return pathItem;
  const existing = Array.isArray(pathItem.get.parameters) ? pathItem.get.parameters : [];
  let parameters: unknown[];
  if (hasListColumns(mapping)) {
    const kept = existing.filter((p) => isObject(p) && p.in !== undefined && p.in !== 'query');
    parameters = [...kept, ...mappingListParameters(mapping)];
  } else {
    const names = new Set(existing.map((p) => (isObject(p) ? p.name : undefined)));
    parameters = [...existing, ...pageParameters().filter((p) => !names.has(p.name))];
  }
  return { ...pathItem, get: { ...pathItem.get, parameters } };
}

/**
 * The OpenAPI document as the mappings reshape it: routes renamed, list parameters from the
 * filters and sort keys, schema properties renamed and retyped. Partial documents are fine.
 */
export function applyFieldMappingToOpenApi(
  document: Obj,
  mappings: Record<string, Partial<FieldMapping>>,
  tableOf: (key: string) => string = tablePart,
): Obj {
  const entries = Object.entries(mappings).map(([key, m]) => ({
    table: tableOf(key),
    mapping: completeMapping(m),
  }));
  if (entries.length === 0) return document;

  const paths: Obj = isObject(document.paths) ? document.paths : {};
  const index = new Map<string, (typeof entries)[number]>();
  for (const entry of entries) {
    index.set(toRouteSegment(entry.table), entry);
    const endpoint = entry.mapping.endpointName.trim();
    if (endpoint !== '') index.set(toRouteSegment(endpoint), entry);
  }
  const collections = Object.keys(paths).filter((p) => COLLECTION.test(p));
  const lookup = (segment: string) =>
    index.get(toRouteSegment(segment)) ??
    (entries.length === 1 && collections.length === 1 ? entries[0] : undefined);

  const out: Obj = { ...paths };
  for (const p of Object.keys(paths)) {
    const collection = COLLECTION.exec(p);
    const item = collection ? null : ITEM.exec(p);
    const match = collection ?? item;
    if (!match) continue;
    const entry = lookup(match[1]);
    if (!entry) continue;
    const segment = toRouteSegment(entry.mapping.endpointName.trim() || entry.table);
    const key = `/api/${segment}${item ? `/{${item[2]}}` : ''}`;
    const source = out[p] ?? paths[p];
    let copy: Obj = isObject(source) ? { ...source } : {};
    if (collection) copy = mapCollectionGet(copy, entry.mapping);
    if (key === p) {
      out[p] = copy;
    } else {
      delete out[p];
      out[key] = { ...(isObject(out[key]) ? out[key] : {}), ...copy };
    }
  }

  const components = isObject(document.components) ? document.components : {};
  let schemas: Obj = isObject(components.schemas) ? { ...components.schemas } : {};
  for (const { mapping } of entries) {
    if (Object.keys(mapping.renames).length || Object.keys(mapping.typeOverrides).length) {
      schemas = Object.fromEntries(
        Object.entries(schemas).map(([name, s]) => [name, renameSchemaProperties(s, mapping)]),
      );
    }
  }
  return { ...document, paths: out, components: { ...components, schemas } };
}
