import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import type { DraftRecord } from './draftRecord';
import { SAVE_DEBOUNCE_MS, useDrafts } from './useDrafts';

const record = (
  draft_id: string,
  revision: number,
  extra: Partial<DraftRecord> = {},
): DraftRecord => ({
  draft_id,
  name: `name of ${draft_id}`,
  created_at: 1,
  updated_at: 2,
  deleted_at: null,
  last_step: 3,
  revision,
  base_revision: revision - 1,
  owner_sub: 'local-only',
  state: { step: revision },
  ...extra,
});

type Reply = (args: unknown) => unknown;

/** A drafts store stand-in: the list it holds, the answer of each save, and commands that fail. */
function setup(
  list: DraftRecord[],
  saveReply: Reply = (args) => (args as { payload: unknown }).payload,
) {
  const store = { list, failing: new Set<string>() };
  const failable =
    (cmd: string, reply: Reply): Reply =>
    (args) => {
      if (store.failing.has(cmd)) throw JSON.stringify({ code: `${cmd}.failed` });
      return reply(args);
    };
  const fake = installFakeBridge({
    drafts_list: failable('drafts_list', () => ({ drafts: store.list })),
    drafts_save: saveReply,
    drafts_delete: failable('drafts_delete', () => null),
    drafts_restore: { restored: true },
  });
  const sent = (cmd: string) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  return { store, calls: fake.calls, sent };
}

const settle = () => act(async () => {});
const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });

async function mounted(options?: { includeDeleted?: boolean }) {
  const view = renderHook(() => useDrafts(options));
  await settle();
  return view;
}

describe('useDrafts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('loads, reloads on every drafts:changed and when includeDeleted changes', async () => {
    const { sent, store } = setup([record('a', 1)]);
    const view = renderHook((props: { includeDeleted: boolean }) => useDrafts(props), {
      initialProps: { includeDeleted: false },
    });
    expect(view.result.current.loading).toBe(true);
    await settle();
    expect(view.result.current.loading).toBe(false);
    expect(view.result.current.drafts.map((d) => d.draft_id)).toEqual(['a']);
    store.list = [record('a', 1), record('b', 1)];
    await act(async () => {
      window.dispatchEvent(
        new CustomEvent('drafts:changed', { detail: { source: 'draft-sync-store' } }),
      );
    });
    expect(view.result.current.drafts).toHaveLength(2);
    view.rerender({ includeDeleted: true });
    await settle();
    expect(sent('drafts_list')).toEqual([
      { includeDeleted: false },
      { includeDeleted: false },
      { includeDeleted: true },
    ]);
  });

  it('keeps the list and exposes the error when a load fails', async () => {
    const { store } = setup([record('a', 1)]);
    const view = await mounted();
    store.failing.add('drafts_list');
    await act(async () => {
      window.dispatchEvent(new CustomEvent('drafts:changed'));
    });
    expect(view.result.current.error?.message).toBe('drafts_list.failed');
    expect(view.result.current.drafts.map((d) => d.draft_id)).toEqual(['a']);
  });

  it('debounces saves per draft: one save 2000 ms after the last call, the superseded call never settles', async () => {
    const { sent } = setup([record('a', 4)]);
    const view = await mounted();
    const outcomes: string[] = [];
    const first = view.result.current.saveDraft('a', { v: 1 }, 2);
    first.then(
      () => outcomes.push('first'),
      () => outcomes.push('first failed'),
    );
    await advance(500);
    const second = view.result.current.saveDraft('a', { v: 2 }, 5);
    second.then(() => outcomes.push('second'));
    const other = view.result.current.saveDraft('new', { v: 9 }, 1);
    other.then(() => outcomes.push('other'));
    await advance(SAVE_DEBOUNCE_MS - 1);
    expect(sent('drafts_save')).toEqual([]);
    await advance(1);
    expect(sent('drafts_save')).toEqual([
      {
        payload: {
          draft_id: 'a',
          name: 'name of a',
          state: { v: 2 },
          revision: 5,
          base_revision: 4,
          last_step: 5,
        },
      },
      // Unknown to the list: a first revision without a name.
      {
        payload: { draft_id: 'new', state: { v: 9 }, revision: 1, base_revision: 0, last_step: 1 },
      },
    ]);
    await advance(10_000);
    expect(outcomes.sort()).toEqual(['other', 'second']);
  });

  it('a save builds on the list as it stands when its wait ends', async () => {
    const { sent, store } = setup([record('a', 1)]);
    const view = await mounted();
    void view.result.current.saveDraft('a', { v: 1 }, 0);
    store.list = [record('a', 7)];
    await act(async () => {
      window.dispatchEvent(new CustomEvent('drafts:changed'));
    });
    await advance(SAVE_DEBOUNCE_MS);
    expect(sent('drafts_save')[0]).toMatchObject({ payload: { revision: 8, base_revision: 7 } });
  });

  it('a stale save reloads, announces and rejects with stale_revision', async () => {
    const { sent } = setup([record('a', 2)], () => ({
      error: 'stale_revision',
      draft_id: 'a',
      revision: 3,
    }));
    const view = await mounted();
    const changed = vi.fn();
    window.addEventListener('drafts:changed', changed);
    const saving = view.result.current.saveDraft('a', {}, 1);
    const caught = saving.catch((e: Error) => e.message);
    await advance(SAVE_DEBOUNCE_MS);
    expect(await caught).toBe('stale_revision');
    expect(changed).toHaveBeenCalledTimes(1);
    // The mount's load, the stale save's reload and the reload of its own event.
    expect(sent('drafts_list')).toHaveLength(3);
    window.removeEventListener('drafts:changed', changed);
  });

  it('fires drafts:evicted once, after the reload, with the evicted id', async () => {
    const { calls } = setup([], (args) => ({
      ...(args as { payload: object }).payload,
      _evicted_draft_id: 'old',
    }));
    const view = await mounted();
    const seen: string[] = [];
    const onEvicted = (e: Event) => {
      const lists = calls.filter((c) => c.cmd === 'drafts_list').length;
      seen.push(`${(e as CustomEvent).detail} after ${lists} loads`);
    };
    window.addEventListener('drafts:evicted', onEvicted);
    const saving = view.result.current.saveDraft('x', {}, 1);
    await advance(SAVE_DEBOUNCE_MS);
    await expect(saving).resolves.toMatchObject({ draft_id: 'x' });
    expect(seen).toEqual(['old after 3 loads']);
    window.removeEventListener('drafts:evicted', onEvicted);
  });

  it('deleteDraft cancels a waiting save of the draft; cancelPendingSave only cancels', async () => {
    const { sent } = setup([record('a', 1), record('b', 1)]);
    const view = await mounted();
    void view.result.current.saveDraft('a', {}, 1);
    void view.result.current.saveDraft('b', {}, 1);
    await act(async () => {
      await view.result.current.deleteDraft('a');
    });
    view.result.current.cancelPendingSave('b');
    await advance(SAVE_DEBOUNCE_MS * 2);
    expect(sent('drafts_save')).toEqual([]);
    expect(sent('drafts_delete')).toEqual([{ draftId: 'a' }]);
  });

  it('createDraft, renameDraft and restoreDraft save, reload and announce', async () => {
    const { sent } = setup([record('a', 3)]);
    const view = await mounted();
    const changed = vi.fn();
    window.addEventListener('drafts:changed', changed);
    let created: unknown;
    await act(async () => {
      created = await view.result.current.createDraft({ selectedDb: 'postgres' });
      await view.result.current.renameDraft('a', 'Orders API');
      await view.result.current.renameDraft('missing', 'Nothing');
      await view.result.current.restoreDraft('a');
    });
    const [create, rename] = sent('drafts_save') as { payload: Record<string, unknown> }[];
    expect(create.payload).toMatchObject({
      state: { selectedDb: 'postgres' },
      revision: 1,
      base_revision: 0,
    });
    expect(create.payload.draft_id).toMatch(
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    expect(create.payload.name).toMatch(/^Untitled draft – /);
    expect(created).toMatchObject({ draft_id: create.payload.draft_id });
    expect(rename.payload).toEqual({
      draft_id: 'a',
      name: 'Orders API',
      state: { step: 3 },
      revision: 4,
      base_revision: 3,
      last_step: 3,
    });
    expect(sent('drafts_restore')).toEqual([{ draftId: 'a' }]);
    expect(changed).toHaveBeenCalledTimes(3);
    window.removeEventListener('drafts:changed', changed);
  });

  it('a stale rename rejects after reloading; a failed delete rejects without a reload or error', async () => {
    const { store, sent } = setup([record('a', 1)], () => ({ error: 'stale_revision' }));
    const view = await mounted();
    await act(async () => {
      await expect(view.result.current.renameDraft('a', 'n')).rejects.toThrow('stale_revision');
    });
    const loads = sent('drafts_list').length;
    store.failing.add('drafts_delete');
    await act(async () => {
      await expect(view.result.current.deleteDraft('a')).rejects.toMatchObject({
        message: 'drafts_delete.failed',
      });
    });
    expect(sent('drafts_list')).toHaveLength(loads);
    expect(view.result.current.error).toBeNull();
  });
});
