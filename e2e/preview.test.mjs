// The wizard's Preview step in the real window: a REST and a GraphQL API generated from the
// sidecar tests' PostgreSQL server run as real preview servers, their documentation is tried
// through the shell's proxy, the header pill and the servers page show them, and the LAN
// exposure asks first (the LAN address is 127.0.0.2 here).
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { startDatabases } from './databases.mjs';
import { AppSession, artifacts } from './harness.mjs';

const ORIGIN = 'app://localhost';

describe('the preview step', () => {
  let s;
  let db;
  before(async () => {
    // TLS, so that the wizard asks for no insecure-connection acknowledgement.
    const started = await startDatabases(['postgres:tls']);
    db = { params: started.params.postgres, stop: started.stop };
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
  });

  const js = (body, ...args) => s.driver.executeScript(body, ...args);
  const text = (css) => s.text(css);
  const shows = (css, pattern, ms) => s.shows(css, pattern, ms);
  // Controls slide in and re-render: a click lands once the element takes it.
  const clickOn = (locator, what) =>
    s.waitFor(async () => {
      await s.driver.findElement(locator).click();
      return true;
    }, what);
  const click = (css) => clickOn(By.css(css), css);
  const clickButton = (label) =>
    clickOn(By.xpath(`//button[not(@disabled)][normalize-space()="${label}"]`), label);
  const next = () => click('[data-testid=wizard-next]:not([disabled])');
  const shot = async (name) => {
    await js(
      'return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));',
    );
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(
      join(artifacts, `preview-${name}.png`),
      Buffer.from(await s.driver.takeScreenshot(), 'base64'),
    );
  };
  const type = async (id, value) => {
    const input = await s.driver.findElement(By.id(id));
    await input.clear();
    await input.sendKeys(value);
  };

  // Every policy refusal from here on is kept for the checks below.
  const watchPolicy = () =>
    js(`window.__policyViolations ??= [];
        if (!window.__policyWatched) {
          window.__policyWatched = true;
          document.addEventListener('securitypolicyviolation', (e) =>
            window.__policyViolations.push(e.violatedDirective + ' ' + e.blockedURI));
        }`);
  const violations = () => js('return window.__policyWatched && window.__policyViolations;');

  async function generateAndPreview(apiType) {
    await s.driver.get(`${ORIGIN}/dravin`);
    await click('[data-engine=postgres]');
    await next();
    await shows('main', 'Database Configuration');
    await watchPolicy();
    await type('db-host', db.params.host);
    await type('db-port', String(db.params.port));
    await type('db-database', db.params.database);
    await type('db-username', db.params.username);
    await type('db-password', db.params.password);
    await clickButton('Validate Connection');
    await shows('[data-testid=schema-count]', /discovered, 1 selected/);
    await next();
    await click('input[aria-label="public.customers"]');
    await shows('[data-table="public.customers"]', '3 rows');
    await next();
    await next();
    await click(`button[role=radio][aria-label="${apiType}"]`);
    await next();
    await next();
    await next(); // generates
    await shows('[data-testid=wizard-next]', 'Next: Preview', 60000);
    await next();
    await shows('main', 'Start a local preview to open interactive docs');
    await clickButton('Start preview server');
    await shows('[data-sonner-toast]', /Server started on port \d+/, 30000);
  }

  it('runs a REST preview, tries GET through the proxy and exposes it on the LAN after consent', async () => {
    await generateAndPreview('REST');
    await shows('header', '1 server running');
    await shows('main', /Online\s*:\d+/);
    await shows('main', 'http://localhost:');
    // swagger-ui renders the live document; "Try it out" on the list endpoint.
    const list =
      '//div[contains(@class,"opblock-get")][.//*[contains(@class,"opblock-summary-path")][normalize-space()="/api/customers"]]';
    await clickOn(
      By.xpath(`${list}//button[contains(@class,"opblock-summary-control")]`),
      'GET /api/customers',
    );
    await clickOn(By.xpath(`${list}//button[contains(@class,"try-out__btn")]`), 'Try it out');
    await clickOn(By.xpath(`${list}//button[contains(@class,"execute")]`), 'Execute');
    const body = await shows('.opblock-get .responses-wrapper .live-responses-table', /Ada/, 20000);
    assert.match(body, /Bob/);
    assert.match(body, /\b200\b/);
    await shot('1-rest-try-it-out');

    await click('button[role=radio][aria-label="Expose to LAN"]');
    await shows('[role=dialog]', 'Expose preview to your wifi?');
    await shot('2-lan-consent');
    await clickButton('Expose to LAN');
    await shows('[data-sonner-toast]', 'Preview exposed to LAN');
    // The address arrives with the next look at the running servers.
    const address = await shows('main', /http:\/\/127\.0\.0\.2:\d+/, 15000);
    const url = /http:\/\/127\.0\.0\.2:\d+/.exec(address)[0];
    const reached = await fetch(`${url}/api/customers/1`).then((r) => r.json());
    assert.equal(reached.name, 'Ada');
    await click('button[aria-label="Scan QR"]');
    await s.waitFor(
      () => js('return !!document.querySelector("[role=dialog] svg path")'),
      'the QR code',
    );
    assert.equal(await text('[role=dialog] p'), url);
    await shot('3-lan-qr');
    assert.deepEqual(await violations(), []);
  });

  it('lists the server on the servers page with uptime, details and drift, and stops it there', async () => {
    await click('header button[aria-haspopup=dialog]');
    await clickOn(By.linkText('View all running servers →'), 'the servers link');
    await shows('main', 'Running Servers');
    await shows('main', /1\s+active/);
    const row = await shows('main [aria-expanded]', /up \d+[smh]/);
    assert.match(row, /lan/);
    await click('main button[aria-expanded=false]');
    // The caption is set in capitals; the history keeps the table without its columns.
    await shows('main', /API surfaces · 1 · 1 table · 0 columns/i);
    await shows('main', 'public.customers');
    await shows('main', /LAN:\s*http:\/\/127\.0\.0\.2:\d+/);
    assert.doesNotMatch(await text('main'), /Code drifted/);
    await shot('4-servers-page');
    await clickButton('Stop');
    await shows('main', 'No preview servers running.');
    await s.waitFor(async () => !(await text('header')).includes('running'), 'the pill to go');
  });

  it('loads the GraphQL schema by introspection and runs a query with real rows', async () => {
    await generateAndPreview('GraphQL');
    await s.waitFor(
      () =>
        js(
          'return !!document.querySelector(".graphiql-container .graphiql-query-editor .CodeMirror")',
        ),
      'GraphiQL',
    );
    // The schema came by introspection: its documentation explorer knows the query type.
    await click('button[aria-label="Show Documentation Explorer"]');
    await shows('.graphiql-doc-explorer', 'Query', 20000);
    await js(`document.querySelector('.graphiql-query-editor .CodeMirror').CodeMirror
      .setValue('{ allCustomerss(limit: 2, offset: 0) { id name } }');`);
    await click('button[aria-label="Hide Documentation Explorer"]');
    await click('.graphiql-execute-button');
    const result = await shows('.graphiql-response', /"Ada"/, 20000);
    assert.match(result, /"Bob"/);
    assert.doesNotMatch(result, /"Cy"/);
    await shot('5-graphiql');
    assert.deepEqual(await violations(), []);
    await clickButton('Stop');
    await shows('[data-sonner-toast]', 'Server stopped');
  });
});
