// Preview-server figures of the real app under Xvfb, with the real sidecar, a REST bundle
// generated from the test PostgreSQL server, and the LAN forwarder on 127.0.0.2:
// - servers_start to the first answered /openapi.json through the shell's proxy (timed in the
//   page, start and proxy call back to back), median and worst over 15 starts;
// - servers_list with 20 servers running (hashes cached), median and p95 over 200 calls;
// - the running-servers page with those 20 servers, timed in the page at each poll: its script
//   (from the parse of the servers_list reply through the store update, render and commit),
//   the style and layout it leaves, and the frame it falls in; next to the same reply fetched
//   by the probe itself, which no component sees (the floor), and the frames without a reply.
//   Once while the uptimes still count seconds (every row changes) and once when they read in
//   minutes. The session rasterises on the CPU, as the app's own window does;
// - GET by id with wrk at 64 connections, through the LAN forwarder and directly, alternated
//   in the same run (3 rounds of 5 s each way).
//
//   node bench/servers_bench.mjs     (VELQUOR_APP names the executable; default build/)
import { execFileSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const e2e = join(dirname(fileURLToPath(import.meta.url)), '..', 'e2e');
const load = (file) => import(pathToFileURL(join(e2e, file)).href);

const STARTS = 15;
const SERVERS = 20;
const LIST_CALLS = 200;
const WRK_ROUNDS = 3;
const FRESH_POLLS = 30;
const STEADY_POLLS = 150;

const { AppSession } = await load('harness.mjs');
const { startPostgres } = await load('databases.mjs');

const ok = async (s, cmd, args) => {
  const r = await s.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

// Runs in the page. The bridge parses each reply with the page's JSON.parse: a servers_list
// reply starts a sample there, and a chain of microtasks long enough to run after the store's
// awaits and React's own microtask ends it, with the style and layout it left forced right after.
// Polls are set off through the store's visibility listener, which reads the list at once; each
// comes after a reply the probe fetches itself, which no component sees.
function pollProbe(count, spacing, done) {
  const bridge = window.__APP_BRIDGE__;
  const parse = JSON.parse;
  const samples = { poll: [], floor: [] };
  let own = false;
  let sampled;
  JSON.parse = function (...args) {
    const t0 = performance.now();
    const value = parse.apply(this, args);
    if (!Array.isArray(value?.value?.servers)) return value;
    const sample = { t0 };
    (own ? samples.floor : samples.poll).push(sample);
    let hops = 100;
    const hop = () => {
      if (--hops > 0) return queueMicrotask(hop);
      sample.script = performance.now() - t0;
      const l0 = performance.now();
      document.body.getBoundingClientRect();
      sample.layout = performance.now() - l0;
      sampled?.();
    };
    queueMicrotask(hop);
    return value;
  };
  const frames = [];
  let running = true;
  const tick = () => {
    frames.push(performance.now());
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const reply = (start) => new Promise((resolve) => ((sampled = resolve), start()));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  (async () => {
    for (let i = 0; i < count; i++) {
      own = true;
      await reply(() => bridge.invoke('servers_list', {}));
      own = false;
      await sleep(spacing / 2);
      await reply(() => document.dispatchEvent(new Event('visibilitychange')));
      await sleep(spacing / 2);
    }
    running = false;
    JSON.parse = parse;
    const gaps = frames.slice(1).map((end, i) => [frames[i], end]);
    const frameOf = (t) => gaps.find(([a, b]) => a <= t && t < b);
    const withReply = new Set([...samples.poll, ...samples.floor].map((x) => frameOf(x.t0)));
    const pack = (xs) => ({
      script: xs.map((x) => x.script),
      layout: xs.map((x) => x.layout),
      frame: xs.map((x) => frameOf(x.t0)).filter(Boolean).map(([a, b]) => b - a),
    });
    done({
      poll: pack(samples.poll),
      floor: pack(samples.floor),
      idle: gaps.filter((g) => !withReply.has(g)).map(([a, b]) => b - a),
    });
  })();
}

// The mean shows what whole-ms medians hide.
const spread = (xs) =>
  `mean ${(xs.reduce((a, b) => a + b, 0) / xs.length).toFixed(1)}, median ${quantile(xs, 0.5).toFixed(0)}, ` +
  `p95 ${quantile(xs, 0.95).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}`;
const pageFigures = (label, r) =>
  `servers page, ${SERVERS} servers, ${r.poll.script.length} polls ${label} (page clock: whole ms; goal: no poll task over 16 ms):\n` +
  `  poll script ${spread(r.poll.script)} ms; its style and layout ${spread(r.poll.layout)} ms; its frame ${spread(r.poll.frame)} ms\n` +
  `  floor (the same reply, unrendered): script ${spread(r.floor.script)} ms; frame ${spread(r.floor.frame)} ms\n` +
  `  frames without a reply: ${spread(r.idle)} ms over ${r.idle.length}`;

function wrk(url) {
  const out = execFileSync('wrk', ['-t4', '-c64', '-d5s', url], { encoding: 'utf8' });
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  if (/Non-2xx/.test(out)) throw new Error(`wrk saw errors:\n${out}`);
  return rps;
}

const db = await startPostgres();
const s = await AppSession.start({ env: { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } });
try {
  await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
  await ok(s, 'db_connect', { databaseType: 'postgres', connectionParams: db.params });
  const ids = [];
  for (let i = 0; i < SERVERS; i++) {
    const gen = await ok(s, 'gen_generate', {
      apiType: 'rest', tableNames: ['customers', 'orders'], schemas: ['public', 'public'], bundleName: `shop${i}`,
    });
    ids.push(gen.generation_id);
  }

  const startTimes = [];
  for (let i = 0; i < STARTS; i++) {
    const t = await s.driver.executeScript(
      `const [id] = arguments;
       const bridge = window.__APP_BRIDGE__;
       const t0 = performance.now();
       return bridge.invoke('servers_start', { tableName: 'shop', apiType: 'rest', dbConfig: {}, generationId: id })
         .then(() => bridge.invoke('servers_proxy_request', { generationId: id, method: 'GET', path: '/openapi.json' }))
         .then((r) => { if (r.status !== 200) throw new Error('status ' + r.status); return performance.now() - t0; });`,
      ids[0],
    );
    startTimes.push(t);
    await ok(s, 'servers_stop', { generationId: ids[0] });
  }

  const started = [];
  for (const id of ids) started.push(await ok(s, 'servers_start', { tableName: 'shop', apiType: 'rest', dbConfig: {}, generationId: id }));
  const list = await s.driver.executeScript(
    `const [calls, expected] = arguments;
     const bridge = window.__APP_BRIDGE__;
     return (async () => {
       for (let i = 0; i < 20; i++) await bridge.invoke('servers_list', {});
       const times = [];
       for (let i = 0; i < calls; i++) {
         const t0 = performance.now();
         const r = await bridge.invoke('servers_list', {});
         times.push(performance.now() - t0);
         if (r.servers.filter((e) => e.status === 'running').length !== expected) throw new Error('not all running');
       }
       return times;
     })();`,
    LIST_CALLS,
    SERVERS,
  );

  await s.driver.get('app://localhost/servers');
  await s.waitFor(
    () => s.driver.executeScript(`return document.querySelectorAll('main button[aria-expanded]').length === ${SERVERS}`),
    'the rows',
  );
  await s.driver.manage().setTimeouts({ script: 300000 });
  const fresh = await s.driver.executeAsyncScript(pollProbe, FRESH_POLLS, 1000);
  await s.waitFor(
    () => s.driver.executeScript(`return !/up \\d+s/.test(document.querySelector('main').innerText)`),
    'uptimes in minutes',
    120000,
  );
  const steady = await s.driver.executeAsyncScript(pollProbe, STEADY_POLLS, 400);

  const { port } = started[0];
  await ok(s, 'servers_set_exposure', { generationId: ids[0], upstreamPort: port, mode: 'lan' });
  const path = '/api/customers/1';
  wrk(`http://127.0.0.1:${port}${path}`); // warm-up
  const direct = [];
  const lan = [];
  for (let i = 0; i < WRK_ROUNDS; i++) {
    direct.push(wrk(`http://127.0.0.1:${port}${path}`));
    lan.push(wrk(`http://127.0.0.2:${port}${path}`));
  }
  const sum = (xs) => xs.reduce((a, b) => a + b, 0);

  console.log(
    `servers_start to the first /openapi.json through the proxy: median ${quantile(startTimes, 0.5).toFixed(0)} ms, ` +
      `worst ${Math.max(...startTimes).toFixed(0)} ms over ${STARTS} starts (goal <= 800 ms)`,
  );
  console.log(
    `servers_list with ${SERVERS} servers through the bridge: median ${quantile(list, 0.5).toFixed(1)} ms, ` +
      `p95 ${quantile(list, 0.95).toFixed(1)} ms over ${LIST_CALLS} calls (page clock: whole ms; goal <= 50 ms)`,
  );
  console.log(pageFigures('while the uptimes count seconds', fresh));
  console.log(pageFigures('with the uptimes in minutes', steady));
  console.log(
    `GET ${path} with wrk, 64 connections: direct ${direct.map(Math.round).join(', ')} req/s; ` +
      `through the LAN forwarder ${lan.map(Math.round).join(', ')} req/s; ` +
      `forwarder/direct ${((100 * sum(lan)) / sum(direct)).toFixed(1)}% (goal >= 90%)`,
  );
} finally {
  await s.stop();
  await db.stop();
}
