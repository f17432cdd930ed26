// A saved draft survives a restart of the app: the real shell, sidecar and store.
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { suiteWithPostgres } from './databases.mjs';
import { AppSession } from './harness.mjs';
import { connectPostgres, generateRest, next } from './wizard_flow.mjs';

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

describe('the drafts page and trash', () => {
  const ORIGIN = 'app://localhost';
  let s;
  before(async () => {
    s = await AppSession.start();
    await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
    for (const [id, name, step] of [
      ['d-old', 'Orders API', 2],
      ['d-new', 'postgres · customers (REST)', 5],
    ]) {
      const saved = await s.invoke('drafts_save', {
        payload: {
          draft_id: id,
          name,
          state: { selectedDb: 'postgres', selectedTables: ['public.customers'], selectedApiType: 'rest' },
          revision: 1,
          base_revision: 0,
          last_step: step,
        },
      });
      assert.equal(saved.ok, true, JSON.stringify(saved));
    }
  });
  after(async () => {
    await s?.stop();
  });

  const text = (css) =>
    s.driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? "";', css);
  const shows = (css, line) =>
    s.waitFor(async () => (await text(css)).includes(line), `${css} to show "${line}"`);
  const click = (xpath) =>
    s.waitFor(async () => {
      await s.driver.findElement(By.xpath(xpath)).click();
      return true;
    }, `a click on ${xpath}`);
  const inCard = (id, xpath) => click(`//*[@data-draft-id='${id}']${xpath}`);

  it('lists the drafts, moves one to the trash and restores it', async () => {
    await s.driver.get(`${ORIGIN}/drafts`);
    await shows(`[data-draft-id=d-old]`, 'Step 3 of 9');
    await shows(`[data-draft-id=d-new]`, 'auto-named');
    await shows('main', '0 drafts in trash');
    await inCard('d-old', "//button[@aria-label='expand']");
    await inCard('d-old', "//button[normalize-space()='Delete']");
    await shows('main', '1 draft in trash');
    assert.equal((await text('main')).includes('Orders API'), false);

    await click("//a[normalize-space()='View trash']");
    await shows('[data-draft-id=d-old]', 'Deleted · permanent in 30 days');
    await inCard('d-old', "//button[normalize-space()='Restore']");
    await shows('main', 'Trash is empty.');
    await click("//a[normalize-space()='Back to drafts']");
    await shows('[data-draft-id=d-old]', 'Orders API');
  });

  it('exports a draft as its JSON document', async () => {
    await s.driver.get(`${ORIGIN}/drafts`);
    await inCard('d-old', "//button[@aria-label='expand']");
    await inCard('d-old', "//button[normalize-space()='Export config (.json)']");
    const file = join(s.dirs.downloads, 'Orders_API.json');
    await s.waitFor(async () => existsSync(file) && readFileSync(file, 'utf8').endsWith('}'), 'the export');
    const doc = JSON.parse(readFileSync(file, 'utf8'));
    assert.deepEqual(Object.keys(doc), ['$schema', 'draft_id', 'name', 'created_at', 'updated_at', 'last_step', 'state']);
    assert.equal(doc.$schema, 'velquor-draft-v1');
    assert.equal(doc.draft_id, 'd-old');
    await shows('[data-sonner-toaster]', 'Draft exported');
  });

  it('opens on the drafts list, or on the last draft once the switch is on', async () => {
    await s.driver.get(`${ORIGIN}/`);
    await s.waitFor(async () => (await s.driver.getCurrentUrl()) === `${ORIGIN}/drafts`, 'the drafts list');
    await click("//*[@role='switch']");
    await s.waitFor(
      async () => (await s.driver.findElement(By.css('[role=switch]')).getAttribute('aria-checked')) === 'true',
      'the switch to be on',
    );
    const { drafts } = (await s.invoke('drafts_list', {})).value;
    const last = drafts.reduce((a, b) => (b.updated_at > a.updated_at ? b : a));
    await s.driver.get(`${ORIGIN}/`);
    await s.waitFor(
      async () => (await s.driver.getCurrentUrl()) === `${ORIGIN}/dravin?draftId=${last.draft_id}`,
      `the last updated draft, ${last.draft_id}, in the wizard`,
    );
  });
});

// A draft generated in the wizard: Download writes its archive into the download folder, and its
// card on the drafts page follows the preview server of its generation.
describe('a generated draft', () => {
  const suite = suiteWithPostgres(AppSession);
  let s;
  before(() => {
    s = suite.s;
  });
  let generationId;
  it('downloads the archive into the download folder the toast names', async () => {
    await connectPostgres(s, suite.db.params);
    generationId = await generateRest(s, 'customers');
    await s.clickButton('Download');
    const toast = await s.shows('[data-sonner-toaster]', 'Download the artifact zip from your local filesystem: ');
    const file = join(s.dirs.downloads, 'customers-rest.zip');
    assert.ok(toast.includes(file), toast);
    const generated = join(s.dirs.data, 'velquor-apidravin', 'generated');
    const [folder] = readdirSync(generated).filter((d) => existsSync(join(generated, d, 'bundle.zip')));
    assert.ok(readFileSync(file).equals(readFileSync(join(generated, folder, 'bundle.zip'))));
    assert.equal(readFileSync(file).subarray(0, 2).toString(), 'PK');
  });

  it("shows the draft's running preview on its card, and asks for a regeneration once it stops", async () => {
    await next(s);
    await s.clickButton('Start preview server');
    const started = await s.shows('[data-sonner-toast]', /Server started on port \d+/, 30000);
    const port = /port (\d+)/.exec(started)[1];
    // Through the layout's link, as a user goes: the wizard's last autosave is still under way.
    await s.click('nav a[href="/drafts"]');
    const card = '[data-draft-id]';
    await s.shows(card, `preview on :${port}`);
    assert.match(await s.shows(card, '· Running'), /Step \d of 9 · Running/);
    assert.doesNotMatch(await s.text(card), /needs regen|Input changed/);
    await s.shot('drafts-generated-running');

    await s.ok('servers_stop', { generationId });
    await s.shows(card, 'needs regen');
    assert.match(await s.shows(card, 'Input changed'), /· Input changed/);
  });
});
