import { describe, expect, it } from 'vitest';
import { normalizeGenerationRecord } from '../api';
import { buildApiSurfaces, summarizeSurfaces } from './apiSurfaces';
import { docsRoute, sourceLine, testerRoute } from './generationFacts';
import { formatUptime, isDrifted, rowKey, serverDisplayName } from './serverEntry';

const record = (fields: Record<string, unknown>) => normalizeGenerationRecord(fields);

describe('serverDisplayName', () => {
  it.each([
    [{ display_name: '  Orders API ', server_key: 'x_rest' }, 'Orders API'],
    [{ display_name: '', server_key: 'orders_graphql' }, 'orders (GRAPHQL)'],
    [{ server_key: 'line_items_Rest' }, 'line_items (REST)'],
    [{ server_key: '_rest' }, '_rest'],
    [{ server_key: 'plainkey' }, 'plainkey'],
    [{ server_key: '0f8fad5b-d9cb-469f-a165-70867728950e' }, 'Preview · 7728950e'],
    [{ server_key: '0F8FAD5B-D9CB-469F-A165-70867728950E' }, 'Preview · 7728950E'],
    [{ display_name: '   ' }, '(untitled preview)'],
  ])('%j shows as %s', (entry, shown) => {
    expect(serverDisplayName(entry)).toBe(shown);
  });
});

describe('formatUptime', () => {
  it.each([
    [0, '0s'],
    [59.9, '59s'],
    [60, '1m'],
    [3599, '59m'],
    [3600, '1h 0m'],
    [86399, '23h 59m'],
    [90000, '1d 1h'],
    [-1, '—'],
    ['60', '—'],
    [Number.NaN, '—'],
    [undefined, '—'],
  ])('%j gives %s', (seconds, text) => {
    expect(formatUptime(seconds)).toBe(text);
  });
});

describe('entry facts', () => {
  it('keys a row by its generation, else its server key, and sees drift only with a current hash', () => {
    expect(rowKey({ generation_id: 'g1', server_key: 'k' })).toBe('g1');
    expect(rowKey({ generation_id: '', server_key: 'k' })).toBe('k');
    expect(isDrifted({ start_hash: 'a', current_hash: 'b' })).toBe(true);
    expect(isDrifted({ start_hash: 'a', current_hash: '' })).toBe(false);
    expect(isDrifted({ start_hash: 'a', current_hash: 'a' })).toBe(false);
  });
});

describe('buildApiSurfaces', () => {
  it('gives one query surface for a custom query, named by the first name it has', () => {
    const surfaces = buildApiSurfaces(
      record({
        custom_query: 'select 1 ',
        selected_columns: '["a", {"name": "b"}, {"name": ""}, 3]',
      }),
    );
    expect(surfaces).toEqual([
      { kind: 'query', name: 'custom_query', columns: ['a', 'b'], sql: 'select 1 ' },
    ]);
    expect(summarizeSurfaces(surfaces)).toEqual({ count: 1, label: '1 query', totalColumns: 2 });
    expect(
      buildApiSurfaces(record({ custom_query: 'q', endpoint_name: ' ep ', display_name: 'd' }))[0]
        .name,
    ).toBe('ep');
  });

  it('makes table surfaces with selected columns, primary keys and the total', () => {
    const columns = Array.from({ length: 10 }, (_, i) =>
      i === 0 ? { name: 'id', validation_rules: ['primary_key'] } : { name: `c${i}` },
    );
    const surfaces = buildApiSurfaces(
      record({
        table_selections: JSON.stringify([
          { table: 'orders', columns },
          'public.items',
          7,
          { table: 3 },
        ]),
        selected_columns: JSON.stringify({ orders: ['id', 'c1', 'c2', 5] }),
      }),
    );
    expect(surfaces).toEqual([
      {
        kind: 'table',
        name: 'orders',
        columns: ['id', 'c1', 'c2'],
        primaryKeys: ['id'],
        totalColumns: 10,
      },
      {
        kind: 'table',
        name: 'public.items',
        columns: [],
        primaryKeys: [],
        totalColumns: undefined,
      },
    ]);
    expect(summarizeSurfaces(surfaces)).toEqual({ count: 2, label: '2 tables', totalColumns: 3 });
  });

  it('falls back to an empty query surface when the selections do not parse', () => {
    const surfaces = buildApiSurfaces(
      record({ table_selections: '{nope', display_name: ' Shown ' }),
    );
    expect(surfaces).toEqual([{ kind: 'query', name: 'Shown', columns: [], sql: null }]);
    expect(summarizeSurfaces([])).toEqual({ count: 0, label: '0 resources', totalColumns: 0 });
  });
});

describe('generation routes and source', () => {
  it.each([
    [
      { generator_type: 'rest', table_selections: '["public.order items"]' },
      '/docs/rest/public.order%20items',
    ],
    [{ generator_type: 'soap', table_selections: '[{"table": "orders"}]' }, '/docs/soap/orders'],
    [{ generator_type: 'grpc', table_selections: '[]', endpoint_name: 'ep' }, '/docs/grpc/ep'],
    [{ generator_type: 'rest', table_selections: '["t"]', custom_query: 'select 1' }, undefined],
    [{ generator_type: 'odata', table_selections: '["t"]' }, undefined],
    [{ generator_type: 'mcp', table_selections: '' }, undefined],
  ])('%j links its docs at %s', (fields, route) => {
    expect(docsRoute(record(fields))).toBe(route);
  });

  it('links testers for GraphQL and gRPC only', () => {
    expect(testerRoute(record({ generator_type: 'graphql' }))).toBe('/graphql-tester');
    expect(testerRoute(record({ generator_type: 'grpc' }))).toBe('/grpc-tester');
    expect(testerRoute(record({ generator_type: 'rest' }))).toBeUndefined();
  });

  it.each([
    [
      {
        db_config_sanitized:
          '{"kind":"postgres","host":"h","port":5432,"database":"d","username":"u"}',
      },
      'postgres · h:5432/d · user=u',
    ],
    [{ db_kind: 'mysql', db_config_sanitized: '{"database":"d"}' }, 'mysql · d'],
    [{ db_config_sanitized: '{"host":"h"}' }, 'h'],
    [{ db_config_sanitized: '{}' }, undefined],
    [{ db_config_sanitized: 'not json' }, undefined],
  ])('%j reads as %s', (fields, line) => {
    expect(sourceLine(record(fields))).toBe(line);
  });
});
