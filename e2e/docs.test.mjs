// The REST documentation page of a 50-table bundle in the real window, with the real sidecar
// and the sidecar tests' PostgreSQL server holding a schema of 50 tables. A list that long
// (50 groups, 300 operations) swagger-ui renders only around its viewport: every group must
// appear as the page scrolls over it, and no stretch of the list may stay blank.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startDatabases } from './databases.mjs';
import { AppSession, artifacts } from './harness.mjs';

const TABLES = Array.from({ length: 50 }, (_, i) => `t${String(i).padStart(4, '0')}`);

describe('the REST documentation of a 50-table API', () => {
  let s;
  let db;
  before(async () => {
    db = await startDatabases(['postgres:tls', '--wide-tables', String(TABLES.length)]);
    s = await AppSession.start();
    await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the sidecar');
    const ok = async (cmd, args) => {
      const r = await s.invoke(cmd, args);
      assert.ok(r.ok, `${cmd}: ${JSON.stringify(r.error)}`);
    };
    await ok('db_connect', { databaseType: 'postgres', connectionParams: db.params.postgres });
    await ok('gen_generate', {
      apiType: 'rest',
      tableNames: TABLES,
      schemas: TABLES.map(() => 'wide'),
      bundleName: 'wide50',
    });
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
  });

  it("shows every table's group in order while scrolling through swagger-ui", async () => {
    await s.driver.get('app://localhost/docs/rest/wide50');
    await s.shows('.swagger-ui .opblock', '/api/t0000', 30000);
    // Scrolls the list's scroll container by most of its height at a time; at each stop it
    // notes the groups shown and, once the list has had a few frames to follow (a busy
    // machine may need them), the longest run of the visible list that nothing covers.
    const sweep = await s.driver.executeAsyncScript(`const done = arguments[0];
      const list = document.querySelector('.swagger-ui .opblock').closest('section');
      let box = list.parentElement;
      while (!/(auto|scroll)/.test(getComputedStyle(box).overflowY)) box = box.parentElement;
      const tags = [];
      const frame = () => new Promise((r) => requestAnimationFrame(r));
      const blankRun = () => {
        const view = box.getBoundingClientRect();
        const area = list.getBoundingClientRect();
        const from = Math.max(view.top, area.top);
        const to = Math.min(view.bottom, area.bottom);
        const shown = [...list.querySelectorAll('.opblock-tag, .opblock')]
          .map((el) => el.getBoundingClientRect())
          .filter((r) => r.bottom > from && r.top < to)
          .sort((a, b) => a.top - b.top);
        let run = 0;
        let reached = from;
        for (const r of shown) {
          run = Math.max(run, r.top - reached);
          reached = Math.max(reached, r.bottom);
        }
        return to > from ? Math.max(run, to - reached) : run;
      };
      (async () => {
        let blank = 0;
        for (let top = -1; box.scrollTop !== top; ) {
          top = box.scrollTop;
          let run = Infinity;
          for (let i = 0; i < 10 && run >= 40; i++) {
            await frame();
            run = blankRun();
          }
          blank = Math.max(blank, run);
          for (const el of list.querySelectorAll('.opblock-tag')) {
            if (!tags.includes(el.dataset.tag)) tags.push(el.dataset.tag);
          }
          box.scrollBy(0, box.clientHeight * 0.8);
        }
        done({ tags, blank: Math.round(blank) });
      })();`);
    assert.deepEqual(sweep.tags, TABLES);
    // Operations stand 15 px apart; a missing row would leave a run of some 50 px or more.
    assert.ok(sweep.blank < 40, `a blank run of ${sweep.blank} px in the list`);
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(
      join(artifacts, 'docs-rest-50-tables-end.png'),
      Buffer.from(await s.driver.takeScreenshot(), 'base64'),
    );
  });
});
