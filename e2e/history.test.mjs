// The history and generation detail pages in the real window over real generations: the real
// sidecar generates from the test PostgreSQL server, the page filters the records, starts a
// preview server, follows its log live and shows the diff after a generated file is edited.
import assert from 'node:assert/strict';
import { appendFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startPostgres } from './databases.mjs';
import { AppSession, startCloudStandin } from './harness.mjs';

const ORIGIN = 'app://localhost';

describe('history and generation detail pages', () => {
  let db;
  let s;
  const gens = {};
  before(async () => {
    db = await startPostgres();
    s = await AppSession.start();
    await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
    await s.ok('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    for (const apiType of ['rest', 'graphql']) {
      const gen = await s.ok('gen_generate', { apiType, tableNames: ['customers'], schemas: ['public'] });
      gens[apiType] = gen.generation_id;
    }
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
  });

  const text = (css) =>
    s.driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? "";', css);
  const shows = (css, line, ms) =>
    s.waitFor(async () => (await text(css)).includes(line), `${css} to show "${line}"`, ms);
  const rowIds = () =>
    s.driver.executeScript(
      'return [...document.querySelectorAll("[data-generation-id]")].map((r) => r.dataset.generationId);',
    );
  const click = async (xpath) =>
    s.waitFor(async () => {
      await s.driver.findElement(By.xpath(xpath)).click();
      return true;
    }, `a click on ${xpath}`);
  const button = (name) => click(`//button[normalize-space()='${name}']`);

  it('lists the real generations and filters them by type, with chips', async () => {
    await s.driver.get(`${ORIGIN}/history`);
    await shows('main', 'Showing 2 generations');
    assert.deepEqual(new Set(await rowIds()), new Set(Object.values(gens)));
    await button('Type');
    await click("//*[@role='menuitemcheckbox'][normalize-space()='GRAPHQL']");
    await s.driver.actions().sendKeys(Key.ESCAPE).perform();
    await shows('main', 'Showing 1 generation');
    assert.deepEqual(await rowIds(), [gens.graphql]);
    await shows('main', 'Type: GRAPHQL');

    await s.driver.findElement(By.css('input[placeholder="Search by ID, table, error…"]')).sendKeys('no such thing');
    await shows('main', 'No matches');
    await button('Clear filters');
    await shows('main', 'Showing 2 generations');
    assert.equal(await text('main').then((t) => t.includes('Type: GRAPHQL')), false);
  });

  it('clones a generation into the wizard', async () => {
    await s.driver.get(`${ORIGIN}/history`);
    await shows('main', 'Showing 2 generations');
    await click(`//*[@data-generation-id='${gens.rest}']//a[normalize-space()='Clone to wizard']`);
    await s.waitFor(
      async () => (await s.driver.getCurrentUrl()) === `${ORIGIN}/dravin?clone_from=${gens.rest}`,
      'the wizard with clone_from',
    );
  });

  it('starts a preview from the detail page, follows its log live and shows the diff of an edit', async () => {
    const record = await s.ok('history_get', { genId: gens.rest });
    await s.driver.get(`${ORIGIN}/history/${gens.rest}`);
    await shows('main', 'REST · postgres');
    await click("//*[@role='tab'][normalize-space()='Server']");
    await button('▶ Start preview');
    await shows('main', 'Running on port', 30000);

    const [server] = (await s.ok('servers_list', {})).servers;
    assert.equal(server.generation_id, gens.rest);
    await click("//*[@role='tab'][normalize-space()='Logs']");
    await s.waitFor(async () => (await text('[data-log-terminal]')).trim() !== '', 'the tail of the log');
    appendFileSync(server.log_path, 'e2e marker: appended while the tab is open\n');
    await shows('[data-log-terminal]', 'e2e marker: appended while the tab is open');

    const generated = join(record.local_path, 'generated');
    const file = readdirSync(generated, { recursive: true }).find((f) => String(f).endsWith('.py'));
    appendFileSync(join(generated, file), '# customised by hand\n');
    await click("//*[@role='tab'][normalize-space()='Server']");
    await shows('main', 'Code drifted since start', 20000);
    await button('View diff');
    await shows('[role=dialog]', 'Code diff since server started');
    await shows('[role=dialog]', String(file).split('/').pop());
    await shows('[role=dialog]', '+# customised by hand');
    await s.driver.actions().sendKeys(Key.ESCAPE).perform();

    await button('⏹ Stop');
    await shows('main', '○ Stopped');
  });

  it('regenerates a generation whose bundle is gone before it starts it', async () => {
    const record = await s.ok('history_get', { genId: gens.graphql });
    rmSync(record.local_path, { recursive: true, force: true });
    await s.driver.get(`${ORIGIN}/history/${gens.graphql}`);
    await click("//*[@role='tab'][normalize-space()='Server']");
    await button('▶ Start preview');
    await shows('[data-sonner-toaster]', 'Regenerating before starting…');
    const moved = await s.waitFor(async () => {
      const url = await s.driver.getCurrentUrl();
      return url.startsWith(`${ORIGIN}/history/`) && !url.endsWith(gens.graphql) && url;
    }, 'the page of the new generation');
    await shows('main', 'Running on port', 30000);
    const fresh = moved.slice(`${ORIGIN}/history/`.length);
    const servers = (await s.ok('servers_list', {})).servers;
    assert.deepEqual(servers.map((x) => x.generation_id), [fresh]);
    await s.ok('servers_stop', { generationId: fresh });
  });
});

// Signed in to the cloud stand-in, whose history answers slowly that it revoked the session:
// "Re-sync" pressed while the page's first, silent sync still waits tells the user, in words.
describe('the history sync of a rejected session', () => {
  let standin;
  let s;
  before(async () => {
    standin = await startCloudStandin();
    s = await AppSession.start();
    await s.signInByDevice(standin, 'ana@example.test');
  });
  after(async () => {
    await s?.stop();
    standin?.proc.kill();
  });

  it('shows the toast of a Re-sync pressed during the silent sync, with no code in it', async () => {
    const revoked = { path: '/v1/history/', status: 401, error: 'token_revoked', delay: 4 };
    await standin.control('faults', { ...revoked, times: 2 });
    await s.driver.get(`${ORIGIN}/history`);
    await s.clickButton('Re-sync');
    const toast = await s.shows(
      '[data-sonner-toaster]',
      'Velquor Cloud rejected this session — sign in again',
      30000,
    );
    assert.doesNotMatch(toast, /\bauth\.[a-z_]+/);
    await s.shot('history-resync-rejected');
  });
});
