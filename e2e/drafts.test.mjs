// A saved draft survives a restart of the app: the real shell, sidecar and store.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { AppSession } from './harness.mjs';

const PASSWORD = 'e2e-Secret-pw';

describe('drafts across an app restart', () => {
  const sessions = [];
  after(async () => {
    for (const s of sessions) await s.stop();
  });

  const draftBadge = (s) =>
    s.driver.executeScript(
      `return [...document.querySelectorAll('nav a')].find((a) => a.getAttribute('href') === '/drafts')?.textContent;`,
    );

  it('keeps the saved draft, without its password, and the layout counts it', async () => {
    const first = await AppSession.start();
    sessions.push(first);
    const state = {
      selectedDb: 'postgres',
      dbConfig: { host: 'db.local', port: '5432', username: 'app', password: PASSWORD },
      selectedTables: ['public.orders'],
      customQuery: 'select * from orders',
    };
    const saved = await first.invoke('drafts_save', {
      payload: {
        draft_id: 'e2e-draft',
        name: 'Orders API',
        state,
        revision: 1,
        base_revision: 0,
        last_step: 2,
      },
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal(saved.value.revision, 1);
    assert.deepEqual(saved.value.state.dbConfig, {
      host: 'db.local',
      port: '5432',
      username: 'app',
    });
    await first.stop({ keepHome: true });

    const second = await AppSession.start({ dirs: first.dirs });
    sessions.push(second);
    await second.waitFor(
      async () => (await draftBadge(second)) === 'Drafts1',
      'the drafts badge to count 1',
    );
    const listed = await second.invoke('drafts_list', {});
    assert.equal(listed.ok, true, JSON.stringify(listed));
    const [draft] = listed.value.drafts;
    assert.equal(draft.draft_id, 'e2e-draft');
    assert.equal(draft.name, 'Orders API');
    assert.equal(draft.last_step, 2);
    assert.deepEqual(draft.state, {
      ...state,
      dbConfig: { host: 'db.local', port: '5432', username: 'app' },
    });
    const store = join(first.dirs.data, 'velquor-apidravin');
    const files = readdirSync(store).filter((name) => name.startsWith('store.sqlite3'));
    assert.ok(files.includes('store.sqlite3'), files.join(', '));
    for (const file of files) {
      assert.ok(!readFileSync(join(store, file)).includes(PASSWORD), `${file} holds the password`);
    }
  });
});
