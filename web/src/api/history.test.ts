import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { HistoryClient, normalizeGenerationRecord } from './history';

afterEach(() => {
  delete window.__APP_BRIDGE__;
});

describe('normalizeGenerationRecord', () => {
  it.each([
    [{ generation_id: 'a', generationId: 'b' }, 'generationId', 'a'],
    [{ generation_id: null, generationId: 'b' }, 'generationId', 'b'],
    [{ cloud_s3_key: 'k', s3Key: 'other' }, 's3Key', 'k'],
    [{ s3Key: 'k' }, 's3Key', 'k'],
    [{}, 'tableSelections', ''],
    [{}, 'userSub', null],
    [{}, 'generatorType', undefined],
    [{ options: { a: 1 } }, 'options', { a: 1 }],
    [null, 'displayName', null],
  ])('%j gives %s', (record, member, value) => {
    expect(normalizeGenerationRecord(record)[member as 'generationId']).toEqual(value);
  });

  it('has the 25 members', () => {
    expect(Object.keys(normalizeGenerationRecord({}))).toHaveLength(25);
  });
});

describe('HistoryClient', () => {
  it('list sends only the given filters under their payload keys', async () => {
    const fake = installFakeBridge({
      history_list: {
        items: [{ generation_id: 'g', status: 'ok' }],
        next_cursor: 'c',
        server_time: 't',
      },
    });
    const result = await HistoryClient.list({
      q: 'users',
      type: [],
      dbKind: ['postgres'],
      status: null,
      source: ['cloud'],
      after: '',
      page: 2,
      limit: 0,
    });
    expect(fake.calls).toEqual([
      {
        cmd: 'history_list',
        args: { payload: { q: 'users', db_kinds: ['postgres'], sources: ['cloud'], page: 2 } },
      },
    ]);
    expect(result).toMatchObject({ nextCursor: 'c', serverTime: 't', total: null });
    expect(result.items[0]).toMatchObject({ generationId: 'g', status: 'ok', tableSelections: '' });
  });

  it('list without filters sends an empty payload and reads a bare result', async () => {
    const fake = installFakeBridge({ history_list: null });
    await expect(HistoryClient.list()).resolves.toEqual({
      items: [],
      nextCursor: null,
      serverTime: undefined,
      total: null,
    });
    expect(fake.calls).toEqual([{ cmd: 'history_list', args: { payload: {} } }]);
  });

  it.each([
    [
      { ok: false, skipped: true },
      { ok: false, synced: 0, last_sync_at: '', reason: 'signed_out', error: null },
    ],
    [
      { ok: false, reason: 'auth_rejected', message: 'm', last_sync_at: null },
      { ok: false, synced: 0, last_sync_at: '', reason: 'auth_rejected', error: 'm' },
    ],
    [
      { ok: 'yes', synced: 2, error: 'e' },
      { ok: false, synced: 2, last_sync_at: '', reason: 'sync_failed', error: 'e' },
    ],
    [
      { ok: true, synced: 3, last_sync_at: 'z', error: 'ignored' },
      { ok: true, synced: 3, last_sync_at: 'z', reason: null, error: null },
    ],
    [null, { ok: false, synced: 0, last_sync_at: '', reason: 'sync_failed', error: null }],
  ])('sync of %j', async (reply, expected) => {
    installFakeBridge({ history_sync: reply });
    await expect(HistoryClient.sync()).resolves.toEqual(expected);
  });

  it.each([
    [
      { auth: { session_state: 'active', email: 'a@b.c', sub: 's' }, last_sync_at: 'z' },
      { signed_in: true, user_email: 'a@b.c', user_sub: 's', online: true, last_sync_at: 'z' },
    ],
    [
      { auth: { session_state: 'expired' }, online: false },
      { signed_in: false, user_email: null, user_sub: null, online: false, last_sync_at: null },
    ],
    [{}, { signed_in: false, user_email: null, user_sub: null, online: true, last_sync_at: null }],
  ])('status of %j', async (snapshot, expected) => {
    installFakeBridge({ status_snapshot: snapshot });
    await expect(HistoryClient.status()).resolves.toEqual(expected);
  });

  it('get normalises and remove resolves with nothing', async () => {
    const fake = installFakeBridge({
      history_get: { generationId: 'g' },
      history_delete: { ok: 1 },
    });
    await expect(HistoryClient.get('g')).resolves.toMatchObject({ generationId: 'g' });
    await expect(HistoryClient.remove('g')).resolves.toBeUndefined();
    expect(fake.calls.map((c) => c.args)).toEqual([{ genId: 'g' }, { genId: 'g' }]);
  });

  it('passes command failures through as ApiErrors', async () => {
    installFakeBridge({
      history_sync: () => Promise.reject('sidecar returned error: auth.forbidden'),
    });
    await expect(HistoryClient.sync()).rejects.toMatchObject({
      name: 'ApiError',
      code: 'auth.forbidden',
    });
  });
});
