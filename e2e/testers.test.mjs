// The testers in the real window with the real shell and sidecar: the gRPC tester against the
// sidecar tests' own gRPC server (unary, server and client streams, the embedded editor under
// the app's content security policy), and the GraphQL tester against a generated GraphQL
// preview server of the test PostgreSQL database.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { startPostgres } from './databases.mjs';
import { startGrpcServer } from './grpc_server.mjs';
import { AppSession, artifacts } from './harness.mjs';

const ORIGIN = 'app://localhost';

describe('the testers', () => {
  let s;
  let grpc;
  let db;
  before(async () => {
    [grpc, db] = await Promise.all([startGrpcServer(), startPostgres()]);
    s = await AppSession.start();
    await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
  });
  after(async () => {
    await s?.stop();
    await grpc?.stop();
    await db?.stop();
  });

  const js = (body, ...args) => s.driver.executeScript(body, ...args);
  const text = (css) => s.text(css);
  const shows = (css, pattern) => s.shows(css, pattern);
  // The response's editors mount once they are on screen: keep the pane in view while waiting.
  const responseShows = (pattern) =>
    s.waitFor(async () => {
      const t = await js(`const pane = document.querySelector('.response-pane');
        pane?.scrollIntoView({ block: 'end' });
        return pane?.innerText ?? '';`);
      return pattern.test(t) && t;
    }, `the response showing ${pattern}`);
  const clickButton = (label) =>
    s.waitFor(async () => {
      await s.driver
        .findElement(By.xpath(`//button[not(@disabled)][starts-with(normalize-space(), "${label}")]`))
        .click();
      return true;
    }, label);
  const find = (css) => s.waitFor(async () => (await s.driver.findElements(By.css(css)))[0], css);
  const shot = async (name) => {
    await js('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, `testers-${name}.png`), Buffer.from(await s.driver.takeScreenshot(), 'base64'));
  };
  // Imports saved cases from a file as a user does, through the panel's file input.
  const importCases = async (cases) => {
    const file = join(s.dirs.home, 'cases.json');
    writeFileSync(file, JSON.stringify({ export_version: 1, exported_at: 0, cases }));
    await (await find('.history-panel [role=tab][id$=saved]')).click();
    const input = await find('.history-panel input[type=file]');
    await js('arguments[0].hidden = false;', input);
    await input.sendKeys(file);
    const alert = await s.waitFor(() => s.driver.switchTo().alert().catch(() => null), 'the import alert');
    const said = await alert.getText();
    await alert.accept();
    return said;
  };
  const loadCase = async (name) => {
    await (await find('.history-panel [role=tab][id$=saved]')).click();
    await clickButton(name);
    await shows('.request-pane', name.split(' ')[0]);
  };

  it('calls unary, server-stream and client-stream methods by reflection with no policy violation', async () => {
    await s.driver.get(`${ORIGIN}/grpc-tester`);
    await js(`window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective + ' ' + e.blockedURI));`);
    const target = await find('input[placeholder^="host:port"]');
    await target.sendKeys(grpc.target);
    await clickButton('Connect');
    await shows('.connection-bar', 'connected');
    await shows('.methods-tree', 'Count [server]');

    const saved = (name, method, request) => ({
      schema_version: 1, name, target_url: grpc.target, tls_enabled: false, method: `tester.v1.Tester.${method}`,
      request_json: request, metadata: [{ key: 'x-tag', value: 'e2e' }], deadline_ms: 5000, created_at: 0, updated_at: 0,
    });
    assert.equal(await importCases([
      saved('Echo big', 'Echo', { text: 'hello', big: '9007199254740993' }),
      saved('Count 300', 'Count', { count: 300 }),
      saved('Sum from 1', 'Sum', { big: 1 }),
    ]), 'Imported 3 case(s).');

    await loadCase('Echo big');
    await find('.request-pane .monaco-editor');
    await clickButton('Invoke');
    await shows('.response-pane', '1 frame(s)');
    await responseShows(/"9007199254740993"/);
    assert.match(await text('.response-pane'), /^OK/);
    await shot('1-unary');

    await loadCase('Count 300');
    await clickButton('Invoke (server stream)');
    await shows('.response-pane', '300 frame(s)');
    await shot('2-server-stream');

    await loadCase('Sum from 1');
    await clickButton('Invoke (client stream)');
    const frame = await find('.client-stream-controls textarea');
    await frame.clear();
    await frame.sendKeys('{"big": 2}');
    await clickButton('Send frame');
    await clickButton('Send frame');
    await clickButton('End client stream');
    // the editor spaces its text with no-break spaces
    await responseShows(/"total":\s*"5"/);
    await shot('3-client-stream');

    assert.deepEqual(await js('return window.__violations;'), []);
  });

  it('shows how a stream ended, and a stream that Disconnect stopped never opens again', async () => {
    await s.driver.get(`${ORIGIN}/grpc-tester`);
    await (await find('input[placeholder^="host:port"]')).sendKeys(grpc.target);
    await clickButton('Connect');
    await shows('.methods-tree', 'Count [server]');
    const count = (name, request) => ({
      schema_version: 1, name, target_url: grpc.target, tls_enabled: false, method: 'tester.v1.Tester.Count',
      request_json: request, metadata: [], deadline_ms: 60000, created_at: 0, updated_at: 0,
    });
    assert.equal(await importCases([
      count('Count denied', { count: 2, fail_code: 7 }),
      count('Count slowly', { count: 1000, pause: '0.05s' }),
    ]), 'Imported 2 case(s).');
    // the pane grows with the outcome: these controls are brought into view before each click
    const pick = async (name) => {
      await s.click('.history-panel [role=tab][id$=saved]');
      await s.clickButton(name);
      await shows('.request-pane', name.split(' ')[0]);
    };

    await pick('Count denied');
    await s.clickButton('Invoke (server stream)');
    await responseShows(/^PERMISSION_DENIED[\s\S]*2 frame\(s\)[\s\S]*asked to fail with 7/);

    await pick('Count slowly');
    await s.clickButton('Invoke (server stream)');
    await shows('.streaming-invoker', /[1-9]\d* frames received/);
    await s.clickButton('Disconnect');
    await responseShows(/^CANCELLED/);
    await shot('5-disconnected-stream');
    const recent = () => text('.history-panel [role=tab][id$=recent]');
    const before = await recent();

    await s.clickButton('Connect');
    await s.clickOn(By.xpath('//*[contains(@class, "methods-tree")]//button[normalize-space()="Echo"]'), 'Echo');
    await shows('.request-pane', 'tester.v1.Tester.Echo [unary]');
    // a stream opened again would show its view and, failing on the old connection, an outcome
    await new Promise((done) => setTimeout(done, 1500));
    assert.equal((await s.driver.findElements(By.css('.streaming-invoker'))).length, 0);
    assert.match(await text('.response-pane'), /^CANCELLED/);
    assert.equal(await recent(), before);

    // Echo's request schema checks the request editor only, not the stream's response frames
    assert.equal(await importCases([{ ...count('Echo nope', { nope: 1 }), method: 'tester.v1.Tester.Echo' }]),
      'Imported 1 case(s).');
    await pick('Echo nope');
    // the editor draws its marks on the lines in view
    const marks = (pane) => js(`const editor = document.querySelector('${pane} .monaco-editor');
      editor?.scrollIntoView({ block: 'center' });
      return editor?.querySelectorAll('.squiggly-error, .squiggly-warning').length ?? -1;`);
    await s.waitFor(async () => (await marks('.request-pane')) > 0, 'the unknown field marked in the request');
    await responseShows(/Frame 0/);
    await s.waitFor(async () => (await marks('.response-pane')) >= 0, 'a response frame in its editor');
    await new Promise((done) => setTimeout(done, 1000));
    assert.equal(await marks('.response-pane'), 0);
    await shot('6-schema-checks');
  });

  it('finds the GraphiQL page of a generated GraphQL preview and shows it', async () => {
    await s.ok('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    const gen = await s.ok('gen_generate', {
      apiType: 'graphql', tableNames: ['customers'], schemas: ['public'], bundleName: 'shopql',
    });
    const started = await s.ok('servers_start', {
      tableName: 'shopql', apiType: 'graphql', dbConfig: {}, generationId: gen.generation_id,
    });
    try {
      await s.driver.get(`${ORIGIN}/graphql-tester`);
      const input = await find('.graphql-tester-page input');
      await input.sendKeys(`http://127.0.0.1:${started.port}/`);
      await clickButton('Connect');
      const src = await s.waitFor(async () => js('return document.querySelector("iframe[title=GraphiQL]")?.src;'),
        'the GraphiQL frame');
      assert.equal(src, `http://127.0.0.1:${started.port}/graphql`);
      await shot('4-graphql');
    } finally {
      await s.ok('servers_stop', { generationId: gen.generation_id });
    }
  });
});
