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
  const text = (css) => js('return document.querySelector(arguments[0])?.innerText ?? "";', css);
  const shows = (css, pattern) =>
    s.waitFor(async () => {
      const t = await text(css);
      return (typeof pattern === 'string' ? t.includes(pattern) : pattern.test(t)) && t;
    }, `${css} showing ${pattern}`);
  const clickButton = (label) =>
    s.waitFor(async () => {
      await s.driver
        .findElement(By.xpath(`//button[not(@disabled)][starts-with(normalize-space(), "${label}")]`))
        .click();
      return true;
    }, label);
  const shot = async (name) => {
    await js('return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));');
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, `testers-${name}.png`), Buffer.from(await s.driver.takeScreenshot(), 'base64'));
  };
  // Types a request into the editor; its auto-closed brackets and quotes are typed over.
  const typeRequest = async (json) => {
    const area = await s.waitFor(async () => {
      const found = await s.driver.findElements(By.css('.request-pane .monaco-editor textarea'));
      return found[0];
    }, 'the request editor');
    await area.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.DELETE, json);
    await s.waitFor(async () => (await text('.request-pane .monaco-editor .view-lines')).replace(/\s/g, '') ===
      json.replace(/\s/g, ''), `the editor holding ${json}`);
  };

  it('calls unary, server-stream and client-stream methods by reflection with no policy violation', async () => {
    await s.driver.get(`${ORIGIN}/grpc-tester`);
    await js(`window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.effectiveDirective));`);
    const target = await s.driver.findElement(By.css('input[placeholder^="host:port"]'));
    await target.sendKeys(grpc.target);
    await clickButton('Connect');
    await shows('.connection-bar', 'connected');
    await shows('.methods-tree', 'Count [server]');

    await clickButton('Echo');
    await typeRequest('{"text": "hello", "big": "9007199254740993"}');
    await clickButton('Invoke');
    await shows('.response-pane', '1 frame(s)');
    await shows('.response-pane', '"9007199254740993"');
    assert.match(await text('.response-pane'), /^OK/);
    await shot('1-unary');

    await clickButton('Count');
    await typeRequest('{"count": 300}');
    await clickButton('Invoke (server stream)');
    await shows('.response-pane', '300 frame(s)');
    await shot('2-server-stream');

    await clickButton('Sum');
    await typeRequest('{"big": 1}');
    await clickButton('Invoke (client stream)');
    const frame = await s.waitFor(async () => (await s.driver.findElements(By.css('.client-stream-controls textarea')))[0],
      'the client stream controls');
    await frame.sendKeys(Key.chord(Key.CONTROL, 'a'), '{"big": 2}');
    await clickButton('Send frame');
    await clickButton('Send frame');
    await clickButton('End client stream');
    await shows('.response-pane', '"total": "5"');
    await shows('.history-panel', 'Recent (3)');
    await shot('3-client-stream');

    assert.deepEqual(await js('return window.__violations;'), []);
  });

  it('finds the GraphiQL page of a generated GraphQL preview and shows it', async () => {
    const ok = async (cmd, args) => {
      const r = await s.invoke(cmd, args);
      assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.error)}`);
      return r.value;
    };
    await ok('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    const gen = await ok('gen_generate', {
      apiType: 'graphql', tableNames: ['customers'], schemas: ['public'], bundleName: 'shopql',
    });
    const started = await ok('servers_start', {
      tableName: 'shopql', apiType: 'graphql', dbConfig: {}, generationId: gen.generation_id,
    });
    try {
      await s.driver.get(`${ORIGIN}/graphql-tester`);
      const input = await s.waitFor(async () => (await s.driver.findElements(By.css('.graphql-tester-page input')))[0],
        'the address input');
      await input.sendKeys(`http://127.0.0.1:${started.port}/`);
      await clickButton('Connect');
      const src = await s.waitFor(async () => js('return document.querySelector("iframe[title=GraphiQL]")?.src;'),
        'the GraphiQL frame');
      assert.equal(src, `http://127.0.0.1:${started.port}/graphql`);
      await shot('4-graphql');
    } finally {
      await ok('servers_stop', { generationId: gen.generation_id });
    }
  });
});
