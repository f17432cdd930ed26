// Tester figures of the real app under Xvfb with its real sidecar, against a local gRPC server
// (the sidecar tests' own, every method kind):
// - gRPC unary round trip from the page (grpc_invoke_unary): median and p99 over 1,000 calls;
// - one server stream of 10,000 small messages delivered to the page as events: messages/s and
//   the number lost;
// - the gRPC tester's page showing a server stream of 10,000 messages: the longest gap between
//   animation frames and the longest wait between turns of a timer chain (which bounds the
//   longest task) while it runs and while its outcome is first shown, and before it, while the
//   request editor starts;
// - an MCP bundle generated from the test PostgreSQL database, run by the MCP inspector's
//   commands: the tools/call round trip of its list tool from the page.
//
//   node bench/testers_bench.mjs     (VELQUOR_APP names the executable; default build/)
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const load = (file) => import(pathToFileURL(join(repo, 'e2e', file)).href);
const { AppSession } = await load('harness.mjs');
const { startGrpcServer } = await load('grpc_server.mjs');
const { startPostgres } = await load('databases.mjs');
const { By } = await import(
  pathToFileURL(join(repo, 'e2e', 'node_modules', 'selenium-webdriver', 'index.js')).href
);

const CALLS = 1000;
const STREAM_COUNT = 10000;

// In the page, per phase that `phase()` names, until window.__stop: the longest gap between
// animation frames, and the longest wait between two turns of a timer chain, which bounds the
// longest task (a frame can also wait for painting while the page runs tasks).
const WATCH = `window.__longest = {}; window.__stop = false; window.__noisyAt = performance.now();
  const note = (i, value) => {
    const m = (window.__longest[phase()] ??= [0, 0]);
    m[i] = Math.max(m[i], value); };
  let frame = performance.now(), turn = frame;
  const tick = (t) => {
    if (t - frame > 50) window.__noisyAt = t;
    note(0, t - frame); frame = t;
    if (!window.__stop) requestAnimationFrame(tick); };
  const next = () => {
    const now = performance.now();
    note(1, now - turn); turn = now;
    if (!window.__stop) setTimeout(next, 0); };
  requestAnimationFrame(tick);
  setTimeout(next, 0);`;

const timeCalls = (s, cmd, args) =>
  s.driver.executeScript(
    `const [calls, cmd, args] = arguments;
     const bridge = window.__APP_BRIDGE__;
     return (async () => {
       for (let i = 0; i < 100; i++) await bridge.invoke(cmd, args);
       const times = [];
       const start = performance.now();
       for (let i = 0; i < calls; i++) {
         const t0 = performance.now();
         await bridge.invoke(cmd, args);
         times.push(performance.now() - t0);
       }
       const mean = (performance.now() - start) / calls;
       times.sort((a, b) => a - b);
       return { median: times[calls >> 1], p99: times[Math.floor(calls * 0.99)], mean };
     })();`,
    CALLS,
    cmd,
    args,
  );

const grpc = await startGrpcServer();
const db = await startPostgres();
const s = await AppSession.start();
try {
  await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
  const conn = await s.invoke('grpc_connect', {
    targetUrl: grpc.target,
    tls: false,
  });
  if (!conn.ok) throw new Error(`grpc_connect: ${conn.error}`);
  const connectionId = conn.value.connection_id;
  await s.invoke('grpc_list_methods', { connectionId });
  const unary = await timeCalls(s, 'grpc_invoke_unary', {
    connectionId,
    method: 'tester.v1.Tester.Echo',
    requestJson: { text: 'hello', big: 42 },
    metadata: [],
    deadlineMs: 5000,
  });
  console.log(
    `gRPC unary from the page: median ${unary.median.toFixed(2)} ms, p99 ${unary.p99.toFixed(2)} ms, ` +
      `mean ${unary.mean.toFixed(3)} ms over ${CALLS} calls (page clock in whole ms)`,
  );

  const stream = await s.driver.executeAsyncScript(
    `const [connectionId, count, done] = arguments;
     const bridge = window.__APP_BRIDGE__;
     const seen = new Set();
     let errors = 0;
     const t0 = performance.now();
     bridge.invoke('stream_open', { cmd: 'grpc.invoke_server_stream', payload: {
         connection_id: connectionId, method: 'tester.v1.Tester.Count', request_json: { count },
         metadata: [], deadline_ms: 120000 } }).then((id) => {
       bridge.listen('sub:' + id, (item) => {
         if (item && item.response_json) seen.add(item.response_json.seq); else errors++;
       });
       bridge.listen('sub:' + id + ':end', () => {
         const seconds = (performance.now() - t0) / 1000;
         done({ received: seen.size, errors, per_s: seen.size / seconds });
       });
     });`,
    connectionId,
    STREAM_COUNT,
  );
  console.log(
    `gRPC server stream to the page: ${Math.round(stream.per_s)} messages/s; ` +
      `${STREAM_COUNT - stream.received} of ${STREAM_COUNT} lost, ${stream.errors} error items`,
  );

  {
    // The page itself: a saved case of the stream, loaded and invoked as a user does.
    const find = (css) => s.waitFor(async () => (await s.driver.findElements(By.css(css)))[0], css);
    const button = (label) =>
      s.waitFor(async () => {
        await s.driver
          .findElement(
            By.xpath(`//button[not(@disabled)][starts-with(normalize-space(), "${label}")]`),
          )
          .click();
        return true;
      }, label);
    await s.driver.get('app://localhost/grpc-tester');
    await (await find('input[placeholder^="host:port"]')).sendKeys(grpc.target);
    await button('Connect');
    await find('.methods-tree details');
    const file = join(s.dirs.home, 'case.json');
    writeFileSync(
      file,
      JSON.stringify({
        export_version: 1,
        cases: [
          {
            schema_version: 1,
            name: 'stream',
            target_url: grpc.target,
            tls_enabled: false,
            method: 'tester.v1.Tester.Count',
            request_json: { count: STREAM_COUNT },
            metadata: [],
            deadline_ms: 120000,
            created_at: 0,
            updated_at: 0,
          },
        ],
      }),
    );
    await (await find('.history-panel [role=tab][id$=saved]')).click();
    const input = await find('.history-panel input[type=file]');
    await s.driver.executeScript('arguments[0].hidden = false;', input);
    await input.sendKeys(file);
    await (
      await s.waitFor(
        () =>
          s.driver
            .switchTo()
            .alert()
            .catch(() => null),
        'the alert',
      )
    ).accept();
    await button('stream');
    await find('.request-pane .monaco-editor');
    // The editor's own start-up runs on after it shows: its figures apart, and the stream's once
    // the page has had a second with no gap over 50 ms.
    await s.driver.executeScript(`const phase = () => 'startup'; ${WATCH}`);
    await s.driver.executeAsyncScript(`const done = arguments[0];
      const wait = () => (performance.now() - window.__noisyAt > 1000 ? done() : setTimeout(wait, 100));
      wait();`);
    const startup = await s.driver.executeScript(
      'window.__stop = true; return window.__longest.startup;',
    );
    console.log(
      `the editor starting after a saved case is loaded: longest gap between animation frames ` +
        `${startup[0].toFixed(1)} ms, longest wait between timer turns ${startup[1].toFixed(1)} ms`,
    );
    // While the stream runs, and while its outcome is first shown.
    await s.driver.executeScript(`const phase = () => {
        if (document.querySelector('.streaming-invoker')) window.__started = true;
        else if (window.__started) return 'outcome';
        return 'stream'; };
      ${WATCH}`);
    await button('Invoke (server stream)');
    await s.waitFor(
      async () =>
        // the outcome counts every frame of the stream, of which it keeps the last 1000
        new RegExp(`\\b${STREAM_COUNT} frame\\(s\\)`).test(
          await s.driver.executeScript(
            'return document.querySelector(".response-pane")?.innerText ?? "";',
          ),
        ),
      'the stream to end',
      120000,
    );
    await s.driver.executeAsyncScript('setTimeout(arguments[0], 1000);');
    const { stream: run, outcome } = await s.driver.executeScript(
      'window.__stop = true; return window.__longest;',
    );
    console.log(
      `server stream of ${STREAM_COUNT} messages shown in the gRPC tester: longest gap between ` +
        `animation frames ${run[0].toFixed(1)} ms while it runs, ${outcome[0].toFixed(1)} ms ` +
        `while its outcome is first shown; longest wait between timer turns ${run[1].toFixed(1)} ms ` +
        `and ${outcome[1].toFixed(1)} ms`,
    );
  }

  {
    await s.invoke('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    const gen = await s.invoke('gen_generate', {
      apiType: 'mcp',
      tableNames: ['customers'],
      schemas: ['public'],
      bundleName: 'bench_mcp',
    });
    if (!gen.ok) throw new Error(`gen_generate: ${gen.error}`);
    const started = await s.invoke('mcp_preview_start', {
      bundleDir: gen.value.source_path,
      bundleName: 'bench_mcp',
      dbPassword: db.params.password,
    });
    if (!started.ok) throw new Error(`mcp_preview_start: ${started.error}`);
    const previewId = started.value.preview_id;
    const send = (message) => s.invoke('mcp_preview_send', { previewId, message });
    await send({
      jsonrpc: '2.0',
      id: 1,
      method: 'initialize',
      params: {
        protocolVersion: '2025-06-18',
        capabilities: {},
        clientInfo: { name: 'bench', version: '1' },
      },
    });
    await send({ jsonrpc: '2.0', method: 'notifications/initialized' });
    const tools = (await send({ jsonrpc: '2.0', id: 2, method: 'tools/list' })).value.response
      .result.tools;
    const tool = tools.find((t) => /list|get_all|read/.test(t.name)) ?? tools[0];
    const t = await timeCalls(s, 'mcp_preview_send', {
      previewId,
      message: {
        jsonrpc: '2.0',
        id: 3,
        method: 'tools/call',
        params: { name: tool.name, arguments: { limit: 5 } },
      },
    });
    console.log(
      `MCP tools/call (${tool.name}) from the page: median ${t.median.toFixed(2)} ms, ` +
        `p99 ${t.p99.toFixed(2)} ms, mean ${t.mean.toFixed(3)} ms over ${CALLS} calls`,
    );
    await s.invoke('mcp_preview_stop', { previewId });
  }
} finally {
  await s.stop();
  await grpc.stop();
  await db.stop();
}
