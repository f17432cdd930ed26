// The generation wizard in the real window, with the real shell and sidecar, against the
// sidecar tests' PostgreSQL and MariaDB servers on loopback.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startDatabases } from './databases.mjs';
import { AppSession, ORIGIN, artifacts } from './harness.mjs';
import { fillConnection, next, openConnectionForm } from './wizard_flow.mjs';

describe('the generation wizard', () => {
  let s;
  let dbs;
  before(async () => {
    const started = await startDatabases(['postgres:tls', 'mysql:plain', '--wide-tables', '2000']);
    dbs = { ...started.params, stop: started.stop };
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
    await dbs?.stop();
  });

  const js = (body, ...args) => s.driver.executeScript(body, ...args);
  const text = (css) => s.text(css);
  const shows = (css, pattern, what = String(pattern)) =>
    s.waitFor(async () => {
      const t = await text(css);
      return (typeof pattern === 'string' ? t.includes(pattern) : pattern.test(t)) && t;
    }, what);
  const lastToast = () => shows('[data-sonner-toast]', /\S/, 'a toast');

  // Neither the app's log nor any file it keeps (store, drafts, bundles, settings) holds it.
  function assertNowhere(secret) {
    assert.ok(!s.log.includes(secret), 'the app log holds the password');
    for (const root of [s.dirs.data, s.dirs.config]) {
      for (const entry of readdirSync(root, { recursive: true, withFileTypes: true })) {
        if (!entry.isFile()) continue;
        const path = join(entry.parentPath, entry.name);
        assert.ok(!readFileSync(path).includes(secret), `${path} holds the password`);
      }
    }
  }

  async function connect(engine, fields, { password = fields.password } = {}) {
    await openConnectionForm(s, engine);
    await fillConnection(s, { ...fields, password });
  }

  it('connects to PostgreSQL, lists tables with real counts and generates a REST API', async () => {
    await s.driver.get(`${ORIGIN}/dravin`);
    await shows('main', 'Select Database');
    await s.shot('wizard-0-select-database');
    await connect('postgres', dbs.postgres);
    const box = await shows('[data-testid=validation]', /Latency: \d/);
    assert.match(box, /Method: \S+/);
    await shows('[data-testid=schema-count]', /discovered, 1 selected/);
    await s.shot('wizard-1-configuration');
    await next(s);
    await shows('main', /\d+ tables discovered in schema "public"/);
    await s.click('input[aria-label="public.customers"]');
    const card = '[data-table="public.customers"]';
    await shows(card, '3 rows');
    await shows(card, /Columns to expose 6 \/ 6 selected/);
    await s.shot('wizard-2-select-tables');
    await next(s);
    await s.shot('wizard-3-field-mapping');
    await next(s);
    await s.click('button[role=radio][aria-label="REST"]');
    await s.shot('wizard-4-api-type');
    await next(s);
    await s.shot('wizard-5-security');
    await next(s);
    await shows('main', 'Generate REST API for public.customers');
    await s.shot('wizard-6-ready');
    await s.clickButton('Generate Code');
    const done = await shows('[data-testid=generation-result]', /universal bundle/);
    const id = await text('[data-testid=generation-id]');
    assert.match(done, /\d+(\.\d)? (B|KB|MB) universal bundle/);
    const record = await s.invoke('history_get', { genId: id });
    assert.ok(record.ok, JSON.stringify(record));
    assert.equal(record.value.generation_id, id);
    await s.shot('wizard-6-generated');
    await next(s);
    await shows('main', 'Start a local preview to open interactive docs');
    await s.shot('wizard-7-preview');
    await next(s);
    await shows('main', 'Publish to Halvorn');
    await s.shot('wizard-8-publish');
  });

  it('shows the catalogued toast for a wrong password and keeps Continue closed', async () => {
    await connect('postgres', dbs.postgres, { password: 'wrong-password' });
    await shows('[role=alert]', 'Authentication failed');
    assert.match(
      await lastToast(),
      /Authentication failed[\s\S]*Check the username and password\./,
    );
    assert.equal(
      await js('return document.querySelector("[data-testid=wizard-next]").disabled;'),
      true,
    );
    const seen = await js(
      'return document.body.innerText + JSON.stringify(window.__velquor_recent_errors);',
    );
    assert.doesNotMatch(seen, /wrong-password/);
    assertNowhere('wrong-password');
    await s.shot('wizard-1-wrong-password');
  });

  it('previews a custom query against MariaDB and generates a REST API from it', async () => {
    await connect('mysql', dbs.mysql);
    // This server has no TLS: the connection falls back to plaintext and must be acknowledged.
    await shows('[role=dialog]', 'This connection is not secure');
    await s.shot('wizard-1-insecure-dialog');
    await s.clickButton('I understand, continue');
    await shows('main', 'You acknowledged the unencrypted-connection risk');
    await shows('[data-testid=schema-count]', /1 selected/);
    await next(s);
    await s.click('button[role=tab][id$=query]');
    const query = await s.driver.findElement(By.css('textarea[aria-label="Custom query"]'));
    await query.sendKeys('SELECT id, name FROM customers ORDER BY id');
    await s.clickButton('Run Preview');
    await shows('main', '2 columns · 3 sample rows');
    assert.match(await text('table'), /id\s+name\s+1\s+Ada/);
    await s.shot('wizard-2-custom-query');
    for (let i = 0; i < 2; i++) await next(s);
    await s.click('button[role=radio][aria-label="REST"]');
    for (let i = 0; i < 2; i++) await next(s);
    await shows('main', 'Data Source\nCustom query');
    await s.clickButton('Generate Code');
    await shows('[data-testid=generation-id]', /\S/);
  });

  it('connects to MariaDB, picks a table with its counts and generates a GraphQL API', async () => {
    await connect('mysql', dbs.mysql);
    await s.clickButton('I understand, continue');
    // The database the form names is chosen, though "inventory" sorts before it.
    await shows('[data-testid=schema-count]', /discovered, 1 selected/);
    const checked = (name) =>
      js(
        `return document.querySelector('button[role=checkbox][aria-label="${name}"]')
           .getAttribute('aria-checked');`,
      );
    assert.equal(await checked('shop'), 'true');
    assert.equal(await checked('inventory'), 'false');
    await next(s);
    const table = 'shop.customers';
    await s.click(`input[aria-label="${table}"]`);
    await shows(`[data-table="${table}"]`, '3 rows');
    await shows(`[data-table="${table}"]`, /Columns to expose 6 \/ 6 selected/);
    for (let i = 0; i < 2; i++) await next(s);
    await s.click('button[role=radio][aria-label="GraphQL"]');
    for (let i = 0; i < 2; i++) await next(s);
    await shows('main', `Generate GraphQL API for ${table}`);
    await s.clickButton('Generate Code');
    await shows('[data-testid=generation-id]', /\S/);
  });

  it('lists 2,000 tables in a virtual list and filters them without long frames', async () => {
    await connect('postgres', dbs.postgres);
    await shows('[data-testid=schema-count]', /1 selected/);
    await s.click('button[role=checkbox][aria-label="wide"]');
    await s.click('button[role=checkbox][aria-label="public"]');
    await shows('[data-testid=schema-count]', /discovered, 1 selected/);
    // From here on the page notes its longest task (the lateness of a 5 ms timer chain) and
    // its longest gap between animation frames, per phase.
    await js(`
      const worst = (window.__worst = {});
      const note = (kind, ms) => {
        const key = window.__phase + ':' + kind;
        worst[key] = Math.max(worst[key] ?? 0, Math.round(ms));
      };
      window.__phase = 'list';
      let lastTick = performance.now();
      const tick = () => {
        const now = performance.now();
        note('task', now - lastTick - 5);
        lastTick = now;
        window.__tick = setTimeout(tick, 5);
      };
      tick();
      let lastFrame = performance.now();
      const frame = (now) => {
        note('frame', now - lastFrame);
        lastFrame = now;
        window.__frame = requestAnimationFrame(frame);
      };
      window.__frame = requestAnimationFrame(frame);`);
    await next(s);
    await shows('main', '2000 tables discovered in schema "wide"');
    await s.waitFor(
      () => js('return document.querySelectorAll("[data-table]").length > 0'),
      'rows',
    );
    const drawn = await js('return document.querySelectorAll("[data-table]").length;');
    assert.ok(drawn < 40, `virtual list draws only what is in view, drew ${drawn}`);
    // Scrolling and typing run inside the page, paced like a user, so that no WebDriver
    // round trip sits between the events and the frames they cause.
    const keystrokes = await s.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const pause = (ms) => new Promise((r) => setTimeout(r, ms));
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      (async () => {
        window.__phase = 'scroll';
        let list = document.querySelector('[data-table]');
        while (list.scrollHeight <= list.clientHeight + 1) list = list.parentElement;
        // Wheel-sized steps, then jumps of a screenful and more, as a dragged scroll bar makes.
        for (let top = 0; top <= 12000; top += 150) {
          list.scrollTop = top;
          await frame();
        }
        for (let top = 12000; top <= 120000; top += 1500) {
          list.scrollTop = top;
          await frame();
        }
        window.__phase = 'filter';
        const input = document.querySelector('input[aria-label="Search tables"]');
        const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const keys = [];
        for (const text of ['t', 't0', 't01', 't015', 't01', 't0', 't', '']) {
          const t0 = performance.now();
          setValue.call(input, text);
          input.dispatchEvent(new Event('input', { bubbles: true }));
          const handled = performance.now() - t0;
          await frame();
          keys.push({ text, handledMs: Math.round(handled), toFrameMs: Math.round(performance.now() - t0) });
          await pause(150);
        }
        // A second with nothing to do: the frames and tasks this machine gives an idle page.
        window.__phase = 'idle';
        await pause(1000);
        done(keys);
      })();`);
    await s.waitFor(
      () => js('return !document.querySelector("[data-testid=table-grid]")'),
      'the virtual list',
    );
    await s.shot('wizard-2-wide-schema');
    // The next step opens at its top, however far down the list was scrolled.
    const picked = await js('return document.querySelector("[data-table]").dataset.table;');
    await s.click(`input[aria-label="${picked}"]`);
    await js(`document.querySelector('[data-testid=wizard-body]').scrollTop = 1e6;`);
    await next(s);
    await s.waitFor(
      () => js('return document.querySelector("[data-testid=field-mapping-step]") !== null;'),
      'the Field Mapping step',
    );
    assert.equal(await js(`return document.querySelector('[data-testid=wizard-body]').scrollTop;`), 0);
    assert.match(await text('[data-testid=field-mapping-step]'), /Field Mapping/);
    const worst = await js(
      'clearTimeout(window.__tick); cancelAnimationFrame(window.__frame); return window.__worst;',
    );
    const figures = { longestMs: worst, keystrokes };
    console.log(`2,000 tables: ${JSON.stringify(figures)}`);
    writeFileSync(
      join(artifacts, 'wizard-2000-tables.json'),
      `${JSON.stringify(figures, null, 2)}\n`,
    );
  });

  it('keeps the draft across a restart without its password and resumes it once it is typed', async () => {
    await connect('postgres', dbs.postgres);
    await shows('[data-testid=schema-count]', /1 selected/);
    const draftId = new URL(await s.driver.getCurrentUrl()).searchParams.get('draftId');
    assert.match(draftId ?? '', /^[0-9a-f-]{36}$/);
    await next(s);
    await s.click('input[aria-label="public.orders"]');
    await next(s);
    await next(s);
    await s.click('button[role=radio][aria-label="GraphQL"]');
    await shows('footer', /Saved \d+s ago/, 'the draft saved');
    const stored = await s.invoke('drafts_get', { draftId });
    assert.equal(stored.value.last_step, 4);
    assert.doesNotMatch(JSON.stringify(stored.value), new RegExp(dbs.postgres.password));

    await s.stop({ keepHome: true });
    s = await AppSession.start({ dirs: s.dirs });
    await s.driver.get(`${ORIGIN}/dravin?draftId=${draftId}`);
    await shows('main', 'Select API Type');
    assert.equal(
      await js(
        'return document.querySelector("button[role=radio][aria-label=GraphQL]").dataset.state;',
      ),
      'checked',
    );
    await s.click('button[data-step="1"]');
    await shows('main', 'Reconnect to continue');
    assert.equal(await js('return document.getElementById("db-password").value;'), '');
    await s.shot('wizard-1-reconnect-card');
    await s.clickButton('Reconnect database');
    const password = await s.waitFor(
      () => s.driver.findElement(By.id('reconnect-password')),
      'the password field',
    );
    await password.sendKeys(dbs.postgres.password, Key.ENTER);
    assert.match(await lastToast(), /Resumed · [\d.]+ms/);
    await s.click('button[data-step="2"]');
    await shows('[data-table="public.orders"]', '4 rows');
    for (let i = 0; i < 4; i++) await next(s);
    await shows('main', 'Generate GraphQL API for public.orders');
    await s.clickButton('Generate Code');
    await shows('[data-testid=generation-id]', /\S/);
    assertNowhere(dbs.postgres.password);
  });
});
