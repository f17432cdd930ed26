// Bridge figures of the real app under Xvfb:
// - round trips page -> shell -> real sidecar "echo" -> page (the ping command): median and p99
//   over 1,000 calls, and calls per second with 32 in flight;
// - events per second relayed from one sidecar stream to the page, items of 200 bytes, with
//   the number lost: once as fast as the sidecar writes, and paced at given rates.
//
//   node bench/bridge_bench.mjs     (VELQUOR_APP names the executable; default build/)
//
// The stream figures use the end-to-end tests' scripted sidecar, which sends items of a given
// size at a given rate. The floor runs with the app's settings under WebDriver and is timed in
// its page by the same function as the app.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const e2e = join(dirname(fileURLToPath(import.meta.url)), "..", "e2e");
const load = (file) => import(pathToFileURL(join(e2e, file)).href);

const CALLS = 1000;
const IN_FLIGHT = 32;
const PARALLEL_CALLS = 20000;
const ITEM_BYTES = 200;
const STREAMS = [
  { count: 50000, rate: null },
  { count: 50000, rate: 10000 },
  { count: 50000, rate: 20000 },
  { count: 50000, rate: 40000 },
];

// Round trips timed in the page, the same way for the app and the floor: `call()` is one round
// trip. The page's clock ticks in whole milliseconds, so each call is timed from a tick edge and
// the rest of the last tick is measured by spinning to the next edge.
const MEASURE = `async (calls, inFlight, parallelCalls, call) => {
  const now = () => performance.now();
  const spinToEdge = () => { const t = now(); let n = 0; while (now() === t) n++; return n; };
  for (let i = 0; i < 200; i++) await call();
  spinToEdge();
  const perTick = [];
  for (let i = 0; i < 50; i++) perTick.push(spinToEdge());
  perTick.sort((a, b) => a - b);
  const spinsPerTick = perTick[25];
  const tick = (() => { const a = now(); spinToEdge(); return now() - a; })();
  const times = [];
  for (let i = 0; i < calls; i++) {
    spinToEdge();
    const t0 = now();
    await call();
    const t1 = now();
    const left = spinToEdge() / spinsPerTick;
    times.push(t1 - t0 + tick * (1 - left));
  }
  times.sort((a, b) => a - b);
  let rest = parallelCalls;
  const p0 = now();
  await Promise.all(Array.from({ length: inFlight }, async () => {
    while (rest-- > 0) await call();
  }));
  const seconds = (now() - p0) / 1000;
  return {
    tick_ms: tick,
    median_ms: times[Math.floor(times.length / 2)],
    p99_ms: times[Math.floor(times.length * 0.99)],
    calls_per_s: parallelCalls / seconds,
  };
}`;

async function roundTrips() {
  const { AppSession } = await load("harness.mjs");
  const s = await AppSession.start();
  try {
    await s.waitFor(
      async () => (await s.invoke("ping", { message: "x" })).ok,
      "the real sidecar",
    );
    const measure = (cmd, args) =>
      s.driver.executeScript(
        `const [calls, inFlight, parallelCalls, cmd, args] = arguments;
         const bridge = window.__APP_BRIDGE__;
         return (${MEASURE})(calls, inFlight, parallelCalls, () => bridge.invoke(cmd, args));`,
        CALLS,
        IN_FLIGHT,
        PARALLEL_CALLS,
        cmd,
        args,
      );
    // proxy_port answers from the shell alone: the bridge's and the task runtime's share.
    return {
      echo: await measure("ping", { message: "x".repeat(64) }),
      shell: await measure("proxy_port", {}),
    };
  } finally {
    await s.stop();
  }
}

async function streams() {
  const { CommandsSession } = await load("commands_session.mjs");
  const c = await CommandsSession.start();
  const out = [];
  try {
    for (const { count, rate } of STREAMS) {
      out.push(
        await c.driver.executeScript(
          `const [count, size, rate] = arguments;
           const bridge = window.__APP_BRIDGE__;
           return new Promise((done) => {
             const payload = { count, size, rate };
             let t0 = 0;
             const seen = new Uint8Array(count);
             let received = 0;
             bridge.invoke('stream_open', { cmd: 'test.stream', payload }).then((id) => {
               t0 = performance.now();
               bridge.listen('sub:' + id, (item) => {
                 if (!seen[item.i]) received++;
                 seen[item.i] = 1;
               });
               bridge.listen('sub:' + id + ':end', () => {
                 const seconds = (performance.now() - t0) / 1000;
                 done({ count, rate, received, items_per_s: received / seconds });
               });
             });
           });`,
          count,
          ITEM_BYTES,
          rate,
        ),
      );
    }
  } finally {
    await c.stop();
  }
  return out;
}

// The floor: a bare WebKitGTK window on a display of its own, with the app's settings under
// WebDriver (hardware acceleration at WebKit's default): its round trips timed in its page by
// the same function as the app's, and (loop mode) between arrivals in its own process.
async function floor() {
  const xvfb = spawn(
    "Xvfb",
    ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1600x1000x24"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const dir = mkdtempSync(join(tmpdir(), "velquor-floor-"));
  try {
    const display = await new Promise((ok) => {
      let out = "";
      xvfb.stdio[3].on("data", (d) => {
        out += d;
        if (out.includes("\n")) ok(`:${out.trim()}`);
      });
    });
    const exe =
      process.env.VELQUOR_FLOOR ??
      join(e2e, "..", "build", "bench", "floor_window");
    const env = {
      ...process.env,
      DISPLAY: display,
      NO_AT_BRIDGE: "1",
      FLOOR_ACCELERATED: "1",
    };
    delete env.WEBKIT_DISABLE_DMABUF_RENDERER;
    const last = (out) => JSON.parse(out.trim().split("\n").at(-1));
    const measure = join(dir, "measure.js");
    writeFileSync(measure, MEASURE);
    return {
      page: last(
        execFileSync(exe, ["page", String(CALLS), measure], {
          encoding: "utf8",
          env,
        }),
      ),
      native: last(
        execFileSync(exe, ["loop", String(CALLS * 2)], {
          encoding: "utf8",
          env,
        }),
      ),
    };
  } finally {
    xvfb.kill();
    rmSync(dir, { recursive: true, force: true });
  }
}

// Each part starts its own app in a process of its own: the harness reads the executable's
// path once, and the stream part runs the app with the scripted sidecar.
const part = process.argv[2];
if (part === "trips") {
  console.log(JSON.stringify(await roundTrips()));
  process.exit(0);
}
if (part === "streams") {
  console.log(JSON.stringify(await streams()));
  process.exit(0);
}
const run = (name) =>
  JSON.parse(
    execFileSync(process.execPath, [fileURLToPath(import.meta.url), name], {
      encoding: "utf8",
    })
      .trim()
      .split("\n")
      .at(-1),
  );

const { page: bare, native } = await floor();
console.log(
  `floor (bare window, acceleration as the app's under WebDriver), timed in its process: message round trip ` +
    `median ${native.message_median_ms.toFixed(3)} ms, p99 ${native.message_p99_ms.toFixed(3)} ms; POST to its own ` +
    `scheme median ${native.scheme_median_ms.toFixed(3)} ms, p99 ${native.scheme_p99_ms.toFixed(3)} ms; ` +
    `${native.calls_per_s_32_in_flight} calls/s with ${IN_FLIGHT} in flight`,
);
console.log(
  `floor timed in its page like the app: message round trip median ${bare.median_ms.toFixed(3)} ms, ` +
    `p99 ${bare.p99_ms.toFixed(3)} ms; ${Math.round(bare.calls_per_s)} calls/s with ${IN_FLIGHT} in flight`,
);
const trips = run("trips");
for (const [what, t] of [
  [
    "echo round trip through the bridge and the real sidecar (ping)",
    trips.echo,
  ],
  [
    "round trip through the bridge to the shell alone (proxy_port)",
    trips.shell,
  ],
]) {
  console.log(
    `${what}: median ${t.median_ms.toFixed(3)} ms, p99 ${t.p99_ms.toFixed(3)} ms over ${CALLS} ` +
      `calls (page clock tick ${t.tick_ms} ms); ${Math.round(t.calls_per_s)} calls/s with ${IN_FLIGHT} in flight ` +
      `(median ${(t.median_ms / bare.median_ms).toFixed(2)}x the floor's, ` +
      `calls/s ${(t.calls_per_s / bare.calls_per_s).toFixed(2)}x, same settings and timing)`,
  );
}
for (const r of run("streams")) {
  console.log(
    `stream relay to the page, ${r.rate ? `paced at ${r.rate}/s` : "unpaced"}: ` +
      `${Math.round(r.items_per_s)} items/s of ${ITEM_BYTES} bytes; ` +
      `${r.count - r.received} of ${r.count} lost`,
  );
}
