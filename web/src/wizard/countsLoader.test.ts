import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { VisibleObserver } from '../test/visibleObserver';
import { countsKey, createCountsLoader, decodeCountsKey } from './useTableCountsLoader';

beforeEach(() => {
  vi.useFakeTimers();
  vi.stubGlobal('IntersectionObserver', VisibleObserver);
});
afterEach(() => vi.useRealTimers());

const row = () => document.createElement('div');
const counts = (field: string, value: number) => (args: unknown) => ({
  counts: (args as { pairs: { schema: string; table: string }[] }).pairs.map((p) => ({
    schema: p.schema,
    name: p.table,
    [field]: value,
  })),
});

describe('counts keys', () => {
  it('round-trips schema and table, and reads a key without separator as a bare table', () => {
    expect(decodeCountsKey(countsKey('s.x', 'a.b'))).toEqual({ schema: 's.x', table: 'a.b' });
    expect(decodeCountsKey('plain')).toEqual({ schema: '', table: 'plain' });
  });
});

describe('the counts loader', () => {
  it('batches visible rows for 200 ms and keeps column counts when row counts fail', async () => {
    const bridge = installFakeBridge({
      db_row_counts: () => {
        throw { code: 'db.query_failed' };
      },
      db_column_counts: counts('columnCount', 3),
    });
    const loader = createCountsLoader(() => undefined);
    loader.register(countsKey('public', 'a'), row());
    loader.register(countsKey('public', 'b'), row());
    await vi.advanceTimersByTimeAsync(199);
    expect(bridge.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.calls.map((c) => c.args)).toEqual([
      {
        pairs: [
          { schema: 'public', table: 'a' },
          { schema: 'public', table: 'b' },
        ],
        noCache: false,
      },
      {
        pairs: [
          { schema: 'public', table: 'a' },
          { schema: 'public', table: 'b' },
        ],
        noCache: false,
      },
    ]);
    expect(loader.getMetadata(countsKey('public', 'a'))).toEqual({
      rowCount: 'missing',
      columnCount: 3,
    });
  });

  it('fetches a row refreshed during a batch in the next one, bypassing the cache', async () => {
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const bridge = installFakeBridge({
      db_row_counts: async (args: unknown) => {
        await gate;
        return counts('rowCount', 7)(args);
      },
      db_column_counts: counts('columnCount', 2),
    });
    const loader = createCountsLoader(() => undefined);
    loader.register(countsKey('s', 'a'), row());
    await vi.advanceTimersByTimeAsync(200);
    loader.refresh(countsKey('s', 'b'));
    await vi.advanceTimersByTimeAsync(500);
    expect(bridge.calls).toHaveLength(2);
    release();
    await vi.advanceTimersByTimeAsync(200);
    expect(bridge.calls.slice(2).map((c) => c.args)).toEqual([
      { pairs: [{ schema: 's', table: 'b' }], noCache: true },
      { pairs: [{ schema: 's', table: 'b' }], noCache: true },
    ]);
    expect(loader.getMetadata(countsKey('s', 'a'))).toEqual({ rowCount: 7, columnCount: 2 });
  });
});
