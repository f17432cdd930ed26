// The wizard's Preview step in the real window: a REST and a GraphQL API generated from the
// sidecar tests' PostgreSQL server run as real preview servers, their documentation is tried
// through the shell's proxy, the header pill and the servers page show them, and the LAN
// exposure asks first (the LAN address is 127.0.0.2 here). An MCP generation cloned from the
// history runs in the inspector, and its client snippet, copied as a user would, starts the
// bundle from an MCP client that reads real rows.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { By } from 'selenium-webdriver';
import { suiteWithPostgres } from './databases.mjs';
import { AppSession, ORIGIN } from './harness.mjs';
import { connect, connectPostgres, generate, next } from './wizard_flow.mjs';

describe('the preview step', () => {
  const suite = suiteWithPostgres(AppSession);
  let s;
  let db;
  before(() => {
    ({ s, db } = suite);
  });

  const js = (body, ...args) => s.driver.executeScript(body, ...args);
  const text = (css) => s.text(css);
  const shows = (css, pattern, ms) => s.shows(css, pattern, ms);
  // The card under a title, once it shows.
  const cardOf = (title) =>
    s.waitFor(
      async () =>
        (await s.driver.findElements(By.xpath(`//h3[normalize-space()="${title}"]/../..`)))[0],
      `the card "${title}"`,
      20000,
    );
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
    await connectPostgres(s, db.params);
    await watchPolicy();
    await generate(s, 'customers', () => s.click(`button[role=radio][aria-label="${apiType}"]`));
    await next(s);
    await shows('main', 'Start a local preview to open interactive docs');
    await s.clickButton('Start preview server');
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
    await s.clickOn(
      By.xpath(`${list}//button[contains(@class,"opblock-summary-control")]`),
      'GET /api/customers',
    );
    await s.clickOn(By.xpath(`${list}//button[contains(@class,"try-out__btn")]`), 'Try it out');
    await s.clickOn(By.xpath(`${list}//button[contains(@class,"execute")]`), 'Execute');
    const body = await shows('.opblock-get .responses-wrapper .live-responses-table', /Ada/, 20000);
    assert.match(body, /Bob/);
    assert.match(body, /\b200\b/);
    // The request shown is the one sent: the preview's address with the query swagger-ui built.
    const port = (await s.ok('servers_list', {})).servers[0].port;
    const sent = new RegExp(`http://127\\.0\\.0\\.1:${port}/api/customers\\?page=1\\b`);
    assert.match(await text('.opblock-get .curl-command'), /curl -X 'GET'/);
    assert.match(await text('.opblock-get .curl-command'), sent);
    assert.match(await text('.opblock-get .request-url'), sent);
    assert.doesNotMatch(await text('.opblock-get .responses-wrapper'), /blob:/);
    await s.shot('preview-1-rest-try-it-out');

    await s.click('button[role=radio][aria-label="Expose to LAN"]');
    await shows('[role=dialog]', 'Expose preview to your wifi?');
    await s.shot('preview-2-lan-consent');
    await s.clickButton('Expose to LAN');
    await shows('[data-sonner-toast]', 'Preview exposed to LAN');
    // The address arrives with the next look at the running servers.
    const address = await shows('main', /http:\/\/127\.0\.0\.2:\d+/, 15000);
    const url = /http:\/\/127\.0\.0\.2:\d+/.exec(address)[0];
    const reached = await fetch(`${url}/api/customers/1`).then((r) => r.json());
    assert.equal(reached.name, 'Ada');
    await s.click('button[aria-label="Scan QR"]');
    await s.waitFor(
      () => js('return !!document.querySelector("[role=dialog] svg path")'),
      'the QR code',
    );
    assert.equal(await text('[role=dialog] p'), url);
    await s.shot('preview-3-lan-qr');
    assert.deepEqual(await violations(), []);
  });

  it('lists the server on the servers page with uptime, details and drift, and stops it there', async () => {
    await s.click('header button[aria-haspopup=dialog]');
    await s.clickOn(By.linkText('View all running servers →'), 'the servers link');
    await shows('main', 'Running Servers');
    await shows('main', /1\s+active/);
    const row = await shows('main [aria-expanded]', /up \d+[smh]/);
    assert.match(row, /lan/);
    await s.click('main button[aria-expanded=false]');
    // The caption is set in capitals; the history keeps the columns the bundle serves.
    await shows('main', /API surfaces · 1 · 1 table · 6 columns/i);
    await shows('main', 'public.customers');
    await shows('main', /LAN:\s*http:\/\/127\.0\.0\.2:\d+/);
    assert.doesNotMatch(await text('main'), /Code drifted/);
    await s.shot('preview-4-servers-page');
    await s.clickButton('Stop');
    await shows('main', 'No preview servers running.');
    await s.waitFor(async () => !(await text('header')).includes('running'), 'the pill to go');
    // The documentation page of the stopped server says so.
    await s.driver.get(`${ORIGIN}/docs/rest/customers`);
    await shows('main', 'REST API Documentation — customers');
    assert.match(await text('main'), /Offline/);
    assert.doesNotMatch(await text('main'), /Online/);
  });

  it('takes a crashed server off the LAN unasked, and its restart stays local', async () => {
    // The newest REST bundle of customers, over the connection the wizard made.
    const started = await s.invoke('servers_start', {
      tableName: 'customers',
      apiType: 'rest',
      dbConfig: {},
    });
    assert.ok(started.ok, JSON.stringify(started));
    const { port, pid, server_key: key } = started.value;
    const reach = (host) =>
      fetch(`http://${host}:${port}/api/customers/1`, { headers: { connection: 'close' } }).then(
        (r) => r.status,
        () => null,
      );
    const exposed = await s.invoke('servers_set_exposure', {
      generationId: key,
      upstreamPort: port,
      mode: 'lan',
    });
    assert.equal(exposed.value?.lan_ip, '127.0.0.2', JSON.stringify(exposed));
    assert.equal(await reach('127.0.0.2'), 200);

    process.kill(pid, 'SIGKILL');
    await s.waitFor(async () => (await reach('127.0.0.2')) === null, 'the LAN address to close');
    const entry = (await s.invoke('servers_list', {})).value.servers.find(
      (e) => e.server_key === key,
    );
    assert.equal(entry.status, 'exited');
    assert.equal(entry.exposure_mode, 'local');
    assert.equal(entry.lan_ip, null);

    assert.ok((await s.invoke('servers_restart', { generationId: key })).ok);
    assert.equal(await reach('127.0.0.1'), 200);
    assert.equal(await reach('127.0.0.2'), null);
    assert.ok((await s.invoke('servers_stop', { serverKey: key })).ok);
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
    await s.click('button[aria-label="Show Documentation Explorer"]');
    await shows('.graphiql-doc-explorer', 'Query', 20000);
    await js(`document.querySelector('.graphiql-query-editor .CodeMirror').CodeMirror
      .setValue('{ allCustomerss(limit: 2, offset: 0) { id name } }');`);
    await s.click('button[aria-label="Hide Documentation Explorer"]');
    await s.click('.graphiql-execute-button');
    const result = await shows('.graphiql-response', /"Ada"/, 20000);
    assert.match(result, /"Bob"/);
    assert.doesNotMatch(result, /"Cy"/);
    await s.shot('preview-5-graphiql');
    assert.deepEqual(await violations(), []);
    await s.clickButton('Stop');
    await shows('[data-sonner-toast]', 'Server stopped');
  });

  it('runs a cloned MCP generation in the inspector and shows a client snippet without the password', async () => {
    // The wizard offers no MCP card: an MCP generation reaches it as a clone from the history.
    await s.ok('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    const cloned = await s.ok('gen_generate', {
      apiType: 'mcp',
      tableNames: ['customers'],
      schemas: ['public'],
    });
    await s.driver.get(`${ORIGIN}/history`);
    await watchPolicy();
    await s.clickOn(
      By.xpath(
        `//*[@data-generation-id='${cloned.generation_id}']//a[normalize-space()='Clone to wizard']`,
      ),
      'Clone to wizard',
    );
    await connect(s, db.params);
    // The type stays the clone's: its step offers no MCP card to pick.
    const generationId = await generate(s, 'customers', async () =>
      assert.equal(
        await js('return !!document.querySelector("[role=radio][aria-label=MCP]")'),
        false,
      ),
    );
    await next(s);
    const { local_path: bundleDir } = await s.ok('history_get', { genId: generationId });
    const manifest = JSON.parse(readFileSync(join(bundleDir, 'mcp_manifest.json'), 'utf8'));
    const toolNames = manifest.tools.map((tool) => tool.name);
    assert.ok(toolNames.includes('list_customers'), toolNames.join());

    // The inspector starts the bundle by itself and lists the tools it answers with.
    const inspector = await cardOf('MCP Server (stdio)');
    const running = await s.waitFor(
      async () => {
        const t = await inspector.getText();
        return /Running · pid \d+/.test(t) && t;
      },
      'the inspector running',
      30000,
    );
    const pid = Number(/pid (\d+)/.exec(running)[1]);
    // The bundle runs with the form's password, which its tool calls log in with.
    const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    assert.ok(environ.includes(`MCP_DB_PASSWORD=${db.params.password}`));
    assert.match(running, new RegExp(`${toolNames.length} tools`, 'i'));
    const listed = await js(
      `return [...arguments[0].querySelectorAll('.font-mono')].map((e) => e.textContent);`,
      inspector,
    );
    assert.deepEqual(listed, toolNames);

    // The client snippet names the bundle's interpreter, module and folder, never the password.
    const config = await cardOf('Connect from an MCP client');
    const shown = await s.shows('[data-support-redact] pre', 'mcpServers', 20000);
    await s.clickOn(
      By.xpath('//*[@data-support-redact]//button[normalize-space()="Copy"]'),
      'Copy',
    );
    await s.waitFor(async () => (await config.getText()).includes('Copied'), 'Copied');
    const copied = s.clipboard();
    assert.deepEqual(JSON.parse(copied), JSON.parse(shown));
    for (const seen of [copied, await text('body')]) {
      assert.ok(!seen.includes(db.params.password), 'the password is on show');
    }
    const [server] = Object.values(JSON.parse(copied).mcpServers);
    assert.equal(server.cwd, bundleDir);
    assert.equal(server.env.MCP_DB_PASSWORD, '<your-db-password>');
    await s.shot('preview-6-mcp-client-config');
    await js('arguments[0].scrollIntoView();', inspector);
    await s.shot('preview-7-mcp-inspector');

    // An MCP client started from the copied snippet, with the password filled in, reads rows.
    const client = new Client({ name: 'e2e', version: '1' });
    await client.connect(
      new StdioClientTransport({
        ...server,
        env: { ...server.env, MCP_DB_PASSWORD: db.params.password },
        stderr: 'pipe',
      }),
    );
    try {
      const answer = await client.callTool({ name: 'list_customers', arguments: { limit: 2 } });
      assert.equal(answer.isError, false, JSON.stringify(answer));
      assert.deepEqual(
        answer.structuredContent.rows.map((r) => r.name),
        ['Ada', 'Bob'],
      );
    } finally {
      await client.close();
    }

    // Stopping ends the bundle's process and keeps the tool list on screen.
    await s.clickButton('Stop Server');
    await s.waitFor(async () => (await inspector.getText()).includes('Stopped'), 'Stopped');
    assert.match(await inspector.getText(), new RegExp(`${toolNames.length} tools`, 'i'));
    assert.throws(() => process.kill(pid, 0), { code: 'ESRCH' });
    assert.deepEqual(await violations(), []);
  });
});
