import { afterEach, describe, expect, it } from 'vitest';
import {
  draftServer,
  draftServerKey,
  draftSummary,
  progressPercent,
  relativeAge,
  tableChipText,
  trashDaysLeft,
  visibleDrafts,
} from './draftFacts';
import { draftExport, draftExportFileName } from './draftExport';
import type { DraftRecord } from './draftRecord';
import { startPageTarget } from './IndexRedirect';
import {
  LAUNCH_PREFERENCE_KEY,
  readLaunchPreference,
  writeLaunchPreference,
} from './launchPreference';
import { syncStatusText } from './sync/syncTexts';

const DAY = 86_400_000;
const draft = (id: string, extra: Partial<DraftRecord> = {}): DraftRecord => ({
  draft_id: id,
  name: id,
  created_at: 0,
  updated_at: 0,
  deleted_at: null,
  last_step: 0,
  revision: 1,
  base_revision: 0,
  owner_sub: 'local-only',
  state: {},
  ...extra,
});

afterEach(() => localStorage.clear());

describe('the start page', () => {
  const a = draft('a', { updated_at: 10 });
  const b = draft('b c', { updated_at: 30 });
  const gone = draft('gone', { updated_at: 99, deleted_at: 5 });
  it.each([
    [[], 'ide', '/dravin'],
    [[gone], 'dashboard', '/dravin'],
    [[a, b], 'dashboard', '/drafts'],
    [[a, b, gone], 'ide', '/dravin?draftId=b%20c'],
  ] as const)('%j with %s goes to %s', (drafts, mode, target) => {
    expect(startPageTarget(drafts, mode)).toBe(target);
  });

  it.each([
    [null, 'dashboard'],
    ['ide', 'ide'],
    ['IDE', 'dashboard'],
    ['dashboard', 'dashboard'],
  ])('a stored %j reads as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem(LAUNCH_PREFERENCE_KEY, stored);
    expect(readLaunchPreference()).toBe(mode);
  });

  it('announces a written preference', () => {
    const seen: unknown[] = [];
    const listen = (e: Event) => seen.push((e as CustomEvent).detail);
    window.addEventListener('launchpref:change', listen);
    writeLaunchPreference('ide');
    window.removeEventListener('launchpref:change', listen);
    expect(seen).toEqual(['ide']);
    expect(localStorage.getItem(LAUNCH_PREFERENCE_KEY)).toBe('ide');
  });
});

describe('draft facts', () => {
  it.each([
    [0, 'just now'],
    [59_000, 'just now'],
    [60_000, '1m ago'],
    [3_599_000, '59m ago'],
    [3_600_000, '1h ago'],
    [DAY - 1, '23h ago'],
    [3 * DAY + 5, '3d ago'],
  ])('an age of %i ms reads %s', (age, text) => {
    expect(relativeAge(1_000_000_000, 1_000_000_000 + age)).toBe(text);
  });

  it.each([
    [29 * DAY + 3_600_000, 1],
    [31 * DAY, 0],
    [0, 30],
  ])('deleted %i ms ago: permanent in %i days', (ago, days) => {
    const now = 5_000_000_000;
    expect(trashDaysLeft(now - ago, now)).toBe(days);
  });

  it.each([
    [0, 11],
    [4, 56],
    [8, 100],
  ])('step index %i fills %i%%', (step, percent) => {
    expect(progressPercent(step)).toBe(percent);
  });

  it.each([
    [{}, null],
    [{ selectedTables: ['public.orders'] }, null],
    [{ selectedApiType: 'rest', selectedTables: ['public.orders'] }, 'orders_rest'],
    [{ selectedApiType: 'rest', selectedTables: ['a', 'b'], bundleName: 'shop' }, 'shop_rest'],
    [{ selectedApiType: 'rest', selectedTables: ['a', 'b'] }, null],
    [{ selectedApiType: 'grpc', selectedTables: [], bundleName: 'shop' }, null],
  ])('the server key of %j is %s', (state, key) => {
    expect(draftServerKey(state)).toBe(key);
  });

  describe('the preview server of a draft', () => {
    const generated = {
      selectedApiType: 'rest',
      selectedTables: ['public.orders'],
      result: { generation_id: 'g1' },
    };
    const keyed = { selectedApiType: 'rest', selectedTables: ['public.orders'] };
    const run = (extra: Record<string, unknown>) => ({ status: 'running', port: 1, ...extra });
    it.each([
      [
        'its generation, keyed by that id',
        generated,
        [run({ generation_id: 'g1', server_key: 'g1' })],
        0,
      ],
      [
        'not another generation under its key',
        generated,
        [run({ generation_id: 'g2', server_key: 'orders_rest' })],
        -1,
      ],
      [
        'not its generation once stopped',
        generated,
        [{ generation_id: 'g1', server_key: 'g1', status: 'exited' }],
        -1,
      ],
      [
        'a server without a generation under its key',
        generated,
        [run({ generation_id: '', server_key: 'orders_rest' })],
        0,
      ],
      [
        'the keyed one among others',
        keyed,
        [
          run({ generation_id: 'g9', server_key: 'orders_rest' }),
          run({ server_key: 'orders_rest' }),
        ],
        1,
      ],
      [
        'none for a draft without key or generation',
        {},
        [run({ generation_id: '', server_key: '_' })],
        -1,
      ],
    ])('%s', (_, state, servers, index) => {
      expect(draftServer(state, servers)).toBe(index < 0 ? undefined : servers[index]);
    });
  });

  it.each([
    [{}, ''],
    [
      {
        selectedDb: 'postgres',
        dbConfig: { host: 'db', database: 'shop' },
        selectedTables: ['public.a'],
        selectedApiType: 'rest',
      },
      'postgres · db/shop · 1 table · REST',
    ],
    [
      { selectedDb: 'mysql', dbConfig: { host: 'db' }, selectedTables: ['a', 'b'] },
      'mysql · db · 2 tables',
    ],
  ])('the summary of %j', (state, text) => {
    expect(draftSummary(draft('d', { state }))).toBe(text);
  });

  it.each([
    ['public.orders', 'orders'],
    ['orders', 'orders'],
    ['db.public.orders', 'public'],
  ])('the table chip of %s', (qualified, text) => {
    expect(tableChipText(qualified)).toBe(text);
  });
});

describe('visibleDrafts', () => {
  const live = [
    draft('1', {
      name: 'beta',
      created_at: 3,
      updated_at: 1,
      state: { selectedDb: 'postgres', selectedTables: ['public.orders'] },
    }),
    draft('2', { name: 'Alpha', created_at: 1, updated_at: 3, state: { selectedDb: 'mysql' } }),
    draft('3', { name: null, created_at: 2, updated_at: 2, state: { selectedDb: 'postgres' } }),
  ];
  const ids = (list: DraftRecord[]) => list.map((d) => d.draft_id);
  it.each([
    [{ search: '', engine: null, sort: 'updated' }, ['2', '3', '1']],
    [{ search: '', engine: null, sort: 'created' }, ['1', '3', '2']],
    [{ search: '', engine: null, sort: 'name' }, ['3', '2', '1']],
    [{ search: 'ORDERS', engine: null, sort: 'updated' }, ['1']],
    [{ search: 'alp', engine: null, sort: 'updated' }, ['2']],
    [{ search: '', engine: 'postgres', sort: 'updated' }, ['3', '1']],
    [{ search: 'alpha', engine: 'postgres', sort: 'updated' }, []],
  ] as const)('%j', (view, expected) => {
    expect(ids(visibleDrafts(live, view))).toEqual(expected);
  });
});

describe('the draft export', () => {
  it('holds the fixed keys in order, indented by two spaces', () => {
    const text = draftExport(
      draft('d1', {
        name: 'Orders',
        created_at: 1,
        updated_at: 2,
        last_step: 3,
        revision: 7,
        state: { a: 1 },
      }),
    );
    expect(Object.keys(JSON.parse(text))).toEqual([
      '$schema',
      'draft_id',
      'name',
      'created_at',
      'updated_at',
      'last_step',
      'state',
    ]);
    expect(JSON.parse(text).$schema).toBe('velquor-draft-v1');
    expect(text).toContain('\n  "draft_id": "d1"');
  });

  it.each([
    ['a/b c', 'a_b_c.json'],
    ['Orders-v1.2_x', 'Orders-v1.2_x.json'],
    ['', 'draft.json'],
    [null, 'draft.json'],
    ['café · 1', 'caf____1.json'],
  ])('%j is saved as %s', (name, file) => {
    expect(draftExportFileName(name)).toBe(file);
  });
});

describe('syncStatusText', () => {
  const base = {
    syncStatus: 'synced',
    pauseReason: null,
    pauseDetail: null,
    lastError: null,
    pendingConflicts: 0,
  } as const;
  it.each([
    [{}, null],
    [{ syncStatus: 'syncing' }, null],
    [{ syncStatus: 'paused', pauseReason: 'disabled' }, 'Draft sync is turned off on this device'],
    [
      {
        syncStatus: 'paused',
        pauseReason: 'owner_mismatch',
        pauseDetail: 'Synced with account a; signed in as b',
      },
      "This device's drafts belong to another account (Synced with account a; signed in as b)",
    ],
    [{ syncStatus: 'error' }, 'Sync failed'],
    [{ syncStatus: 'error', lastError: { message: 'down' } }, 'Sync failed: down'],
    [{ syncStatus: 'conflict', pendingConflicts: 1 }, '1 draft needs a decision'],
    [{ syncStatus: 'conflict', pendingConflicts: 3 }, '3 drafts need a decision'],
    [
      { syncStatus: 'local-only', pauseReason: 'signed_out' },
      'Sign in to Velquor Cloud to sync drafts across devices',
    ],
    [{ syncStatus: 'local-only' }, 'Not synced yet'],
  ] as const)('%j', (patch, text) => {
    expect(syncStatusText({ ...base, ...patch })).toBe(text);
  });
});
