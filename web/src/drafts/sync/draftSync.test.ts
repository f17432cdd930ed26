import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../test/fakeBridge';
import { createDraftSyncStore } from './draftSyncStore';
import { DRAFT_CHANGE_SYNC_DELAY_MS, FOCUS_SYNC_MIN_GAP_MS } from '../../lib/syncTimers';
import { conflictErrorText } from './syncTexts';

type Replies = Parameters<typeof installFakeBridge>[0];
const setup = (replies: Replies) => ({
  bridge: installFakeBridge(replies),
  store: createDraftSyncStore(),
});
const cmds = (bridge: { calls: { cmd: string }[] }) => bridge.calls.map((c) => c.cmd);

afterEach(() => vi.useRealTimers());

describe('DraftSyncStore', () => {
  it('runs one sync for calls made while one runs', async () => {
    const { bridge, store } = setup({
      drafts_sync_all: { ok: true, actions: [], conflicts_count: 0 },
    });
    const answers = await Promise.all([store.syncAll(), store.syncAll(), store.syncAll()]);
    expect(cmds(bridge)).toEqual(['drafts_sync_all']);
    expect(new Set(answers).size).toBe(1);
    expect(store.getState()).toMatchObject({ status: 'synced', syncing: false });
  });

  it.each([
    [{ ok: true, actions: [], conflicts_count: 0 }, false, 'synced'],
    [
      { ok: true, actions: [{ kind: 'conflict', draft_id: 'd1' }], conflicts_count: 0 },
      true,
      'conflict',
    ],
    [{ ok: true, actions: [], conflicts_count: 2 }, true, 'conflict'],
  ])('%j lists conflicts: %s', async (answer, lists, status) => {
    const { bridge, store } = setup({
      drafts_sync_all: answer,
      drafts_list_conflicts: { conflicts: [{ draft_id: 'd1', local: { draft_id: 'd1' } }] },
    });
    await store.syncAll();
    expect(cmds(bridge).includes('drafts_list_conflicts')).toBe(lists);
    expect(store.getState().status).toBe(status);
  });

  it.each([
    [
      { ok: false },
      { status: 'error', pauseReason: null, lastError: { code: 'sync_failed', message: null } },
    ],
    [
      { ok: false, reason: 'signed_out' },
      { status: 'local-only', pauseReason: 'signed_out', lastError: null },
    ],
    [
      { ok: false, reason: 'owner_mismatch', current_owner_sub: 'me' },
      {
        status: 'paused',
        pauseDetail: 'Synced with account ?; signed in as me',
        switchTo: { sub: 'me', label: 'me' },
      },
    ],
    [
      { ok: false, reason: 'auth_rejected', current_owner_sub: 'me' },
      { status: 'paused', pauseDetail: null, switchTo: null },
    ],
  ])('a refused sync %j', async (answer, expected) => {
    const { store } = setup({ drafts_sync_all: answer });
    await store.syncAll();
    expect(store.getState()).toMatchObject(expected);
  });

  it('starts syncing as the signed-in account once the sync under way has ended', async () => {
    let release = () => {};
    const mismatch = {
      ok: false,
      reason: 'owner_mismatch',
      synced_owner_sub: 'ana',
      current_owner_sub: 'bo',
      current_owner_email: 'bo@example.test',
    };
    const { bridge, store } = setup({
      drafts_sync_all: () => new Promise((done) => (release = () => done(mismatch))),
      drafts_start_syncing_as: { ok: true, actions: [], conflicts_count: 0 },
    });
    const first = store.syncAll();
    await vi.waitFor(() => expect(cmds(bridge)).toEqual(['drafts_sync_all']));
    const started = store.startSyncingAs('bo');
    expect(store.syncAll()).toBe(started); // later calls share the start, not the old sync
    release();
    expect(await first).toEqual(mismatch);
    expect(await started).toMatchObject({ ok: true });
    expect(bridge.calls).toEqual([
      { cmd: 'drafts_sync_all' },
      { cmd: 'drafts_start_syncing_as', args: { ownerSub: 'bo' } },
    ]);
    expect(store.getState()).toMatchObject({ status: 'synced', switchTo: null, syncing: false });
  });

  it('never rejects: a failed command ends in "error" with a failure answer', async () => {
    const { store } = setup({
      drafts_sync_all: () => {
        throw new Error('sidecar shut down before response arrived');
      },
    });
    expect(await store.syncAll()).toMatchObject({
      ok: false,
      reason: 'sync_failed',
      conflicts_count: 0,
    });
    expect(store.getState().lastError?.code).toBe('sync_failed');
  });

  it('marks pulled drafts until the wizard takes note, and announces them as its own change', async () => {
    const { store } = setup({
      drafts_sync_all: {
        ok: true,
        actions: [
          { kind: 'pull', draft_id: 'a' },
          { kind: 'tombstone', draft_id: 'b' },
          { kind: 'push', draft_id: 'c' },
        ],
      },
    });
    const events: Event[] = [];
    const listen = (e: Event) => events.push(e);
    window.addEventListener('drafts:changed', listen);
    await store.syncAll();
    window.removeEventListener('drafts:changed', listen);
    expect([...store.getState().lastPulledIds]).toEqual(['a', 'b']);
    expect(events).toHaveLength(1);
    expect(store.isOwnChangeEvent(events[0])).toBe(true);
    expect(store.consumePulled('a')).toBe(true);
    expect(store.consumePulled('a')).toBe(false);
  });

  it('settles a conflict: a cloud win counts as pulled, a local win does not', async () => {
    const conflict = { draft_id: 'd1', local: { draft_id: 'd1' } };
    const { store } = setup({
      drafts_sync_all: { ok: true, actions: [{ kind: 'conflict', draft_id: 'd1' }] },
      drafts_list_conflicts: { conflicts: [conflict, { ...conflict, draft_id: 'd2' }] },
      drafts_resolve_conflict: (args: unknown) => ({
        resolved: true,
        draft_id: (args as { draftId: string }).draftId,
      }),
    });
    await store.syncAll();
    await store.resolveConflict('d1', 'local');
    expect(store.getState()).toMatchObject({ status: 'conflict' });
    expect(store.getState().lastPulledIds.has('d1')).toBe(false);
    await store.resolveConflict('d2', 'remote');
    expect(store.getState()).toMatchObject({ status: 'synced', conflicts: [] });
    expect(store.getState().lastPulledIds.has('d2')).toBe(true);
  });

  it('syncs 5 s after the last outside draft change, never after its own', async () => {
    vi.useFakeTimers();
    const { bridge, store } = setup({ drafts_sync_all: { ok: true, actions: [] } });
    store.installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    expect(cmds(bridge)).toEqual(['drafts_sync_all']);
    for (let i = 0; i < 5; i++) {
      window.dispatchEvent(new CustomEvent('drafts:changed'));
      await vi.advanceTimersByTimeAsync(800);
    }
    window.dispatchEvent(
      new CustomEvent('drafts:changed', { detail: { source: 'draft-sync-store' } }),
    );
    await vi.advanceTimersByTimeAsync(4100);
    expect(cmds(bridge)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(cmds(bridge)).toHaveLength(2);
    store.removeSyncTriggers();
  });
});

describe('sync triggers', () => {
  it.each([
    [FOCUS_SYNC_MIN_GAP_MS / 2, 1],
    [FOCUS_SYNC_MIN_GAP_MS + 1000, 2],
  ])('a focus %i ms after the last sync started makes %i syncs in all', async (gap, syncs) => {
    vi.useFakeTimers();
    const { bridge, store } = setup({ drafts_sync_all: { ok: true, actions: [] } });
    store.installSyncTriggers();
    await vi.advanceTimersByTimeAsync(gap);
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(0);
    expect(cmds(bridge)).toHaveLength(syncs);
    store.removeSyncTriggers();
  });

  it.each(['online', 'velquor:auth-updated'])('"%s" syncs at once', async (event) => {
    const { bridge, store } = setup({ drafts_sync_all: { ok: true, actions: [] } });
    store.installSyncTriggers();
    await vi.waitFor(() => expect(store.getState().syncing).toBe(false));
    window.dispatchEvent(new Event(event));
    await vi.waitFor(() => expect(cmds(bridge)).toHaveLength(2));
    store.removeSyncTriggers();
  });

  it('runs while any user is mounted and stops with the last one', async () => {
    vi.useFakeTimers();
    const { bridge, store } = setup({ drafts_sync_all: { ok: true, actions: [] } });
    store.installSyncTriggers();
    store.installSyncTriggers();
    await vi.advanceTimersByTimeAsync(0);
    store.removeSyncTriggers();
    window.dispatchEvent(new CustomEvent('drafts:changed'));
    await vi.advanceTimersByTimeAsync(DRAFT_CHANGE_SYNC_DELAY_MS);
    expect(cmds(bridge)).toHaveLength(2);
    window.dispatchEvent(new CustomEvent('drafts:changed'));
    store.removeSyncTriggers();
    await vi.advanceTimersByTimeAsync(DRAFT_CHANGE_SYNC_DELAY_MS);
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(0);
    expect(cmds(bridge)).toHaveLength(2);
  });
});

describe('conflictErrorText', () => {
  it.each([
    [{ error: 'stale_revision' }, 'The cloud version changed again. Sync now, then pick again'],
    [{ error: 'mystery', message: 'boom' }, "Couldn't reach Velquor Cloud: boom"],
    [{}, "Couldn't reach Velquor Cloud"],
  ])('%j', (answer, text) => {
    expect(conflictErrorText({ resolved: false, draft_id: 'd', ...answer })).toBe(text);
  });
});
