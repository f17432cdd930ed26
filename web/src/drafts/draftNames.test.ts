import { describe, expect, it } from 'vitest';
import { autoDraftName, isAutoDraftName } from './draftNames';

describe('autoDraftName', () => {
  it.each([
    [{}, 'Untitled draft'],
    [
      { selectedDb: 'postgres', tableMode: 'query', customQuery: 'select 1' },
      'postgres · custom query',
    ],
    [{ selectedDb: 'postgres', tableMode: 'query', customQuery: '  ' }, 'postgres'],
    [
      { selectedDb: 'postgres', selectedTables: ['public.users'], selectedApiType: 'rest' },
      'postgres · users (REST)',
    ],
    [{ selectedDb: 'mysql', selectedTables: ['a', 'shop.b.c'] }, 'mysql · a, b.c'],
    [
      { selectedDb: 'postgres', selectedTables: ['a', 'b', 'c'], selectedApiType: 'grpc' },
      'postgres · a, b +1',
    ],
    [{ selectedDb: 'postgres', selectedTables: [] }, 'postgres'],
  ])('%j gives %s', (state, name) => {
    expect(autoDraftName(state)).toBe(name);
  });
});

describe('isAutoDraftName', () => {
  it.each([
    ['', true],
    [null, true],
    ['Untitled draft', true],
    ['Untitled draft – 19/12/2026, 08:00:00', true],
    ['postgres', true],
    ['sqlserver · orders, items +3', true],
    [
      autoDraftName({ selectedDb: 'dynamodb', selectedTables: ['t'], selectedApiType: 'rest' }),
      true,
    ],
    ['Orders API', false],
    ['postgresql', false],
    ['postgres·users', false],
  ])('%s is %s', (name, expected) => {
    expect(isAutoDraftName(name)).toBe(expected);
  });
});
