// Documentation figures of the real app under Xvfb, with the real sidecar
// and the test PostgreSQL server with a schema of 50 tables:
// - the Brotli size of each lazy chunk of the documentation panels, pages and servers page;
// - the REST documentation page of a 50-table API: from the in-app navigation to the frame
//   that first holds a swagger-ui operation, and to the frame after it (drawn by then), its
//   chunk loaded from the embedded assets (first open of the page). A WebDriver session keeps
//   GL compositing for its screenshots, which on Xvfb is a software GL whose first-time shader
//   compiles stand for no user's window; this figure's session rasterises on the CPU, as the
//   app's own window (acceleration off) does;
// - GraphiQL's introspection of a 50-table GraphQL schema through the shell's proxy, median
//   and worst over 20 calls (the same call the playground's fetcher makes).
//
//   node bench/docs_bench.mjs     (VELQUOR_APP names the executable; default build/)
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const load = (file) => import(pathToFileURL(join(root, 'e2e', file)).href);
const { AppSession } = await load('harness.mjs');
const { startDatabases } = await load('databases.mjs');
const { getIntrospectionQuery } = await import(
  pathToFileURL(join(root, 'e2e', 'node_modules', 'graphql', 'index.mjs')).href
);

const TABLES = 50;
const INTROSPECTIONS = 20;
const LAZY = /^(RestDocs|SwaggerUiView|swaggerUiChunk|GraphqlDocs|GrpcDocs|SoapDocs|McpDocs|SwaggerDoc|SoapWsdlDoc|GraphQLDoc|GrpcProtoDoc|McpDoc|McpRlsDoc|DocPage|RunningServersPage)-.*\.js$/;

function chunkSizes() {
  const dir = join(root, 'web', 'dist', 'assets');
  return Object.fromEntries(
    readdirSync(dir)
      .filter((f) => LAZY.test(f))
      .map((f) => {
        const br = brotliCompressSync(readFileSync(join(dir, f)), {
          params: { [constants.BROTLI_PARAM_QUALITY]: 11 },
        }).length;
        return [LAZY.exec(f)[1], br];
      }),
  );
}

const ok = async (s, cmd, args) => {
  const r = await s.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value;
};
const quantile = (xs, q) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(q * xs.length))];

const tables = Array.from({ length: TABLES }, (_, i) => `t${String(i).padStart(4, '0')}`);
const wide = { tableNames: tables, schemas: tables.map(() => 'wide') };
const started = async (env) => {
  const s = await AppSession.start({ env });
  await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
  await ok(s, 'db_connect', { databaseType: 'postgres', connectionParams: db.params.postgres });
  return s;
};

async function restDocsFirstOpen() {
  const s = await started({ WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' });
  try {
    await ok(s, 'gen_generate', { apiType: 'rest', ...wide, bundleName: 'wide50' });
    // The page opens on the start route; the documentation route is a navigation inside it.
    await s.driver.get('app://localhost/');
    await s.waitFor(() => s.driver.executeScript('return !!document.querySelector("main")'), 'the app');
    return await s.driver.executeAsyncScript(
      `const done = arguments[0];
       const t0 = performance.now();
       history.pushState({ idx: 1 }, '', '/docs/rest/wide50');
       dispatchEvent(new PopStateEvent('popstate', { state: { idx: 1 } }));
       const check = () => {
         if (!document.querySelector('.swagger-ui .opblock')) return requestAnimationFrame(check);
         const firstOperation = Math.round(performance.now() - t0);
         requestAnimationFrame(() => done({ firstOperation, drawn: Math.round(performance.now() - t0) }));
       };
       requestAnimationFrame(check);`,
    );
  } finally {
    await s.stop();
  }
}

const figures = { lazyChunksBrotli: chunkSizes() };
const db = await startDatabases(['postgres:tls', '--wide-tables', String(TABLES)]);
let s;
try {
  figures.restDocs50TablesVisibleMs = await restDocsFirstOpen();
  s = await started({});

  const gql = await ok(s, 'gen_generate', { apiType: 'graphql', ...wide, bundleName: 'wide50ql' });
  await ok(s, 'servers_start', { tableName: 'wide50ql', apiType: 'graphql', dbConfig: {}, generationId: gql.generation_id });
  const times = await s.driver.executeScript(
    `const [id, body, n] = arguments;
     const bridge = window.__APP_BRIDGE__;
     const times = [];
     return (async () => {
       for (let i = 0; i < n; i++) {
         const t0 = performance.now();
         const r = await bridge.invoke('servers_proxy_request', { generationId: id, method: 'POST', path: '/graphql',
           headers: { 'Content-Type': 'application/json' }, body });
         const parsed = JSON.parse(r.body);
         if (!parsed.data || parsed.data.__schema.types.length < ${TABLES}) throw new Error('no schema');
         times.push(performance.now() - t0);
       }
       return times;
     })();`,
    gql.generation_id,
    JSON.stringify({ query: getIntrospectionQuery() }),
    INTROSPECTIONS,
  );
  figures.graphqlIntrospection50TablesMs = {
    median: Math.round(quantile(times, 0.5)),
    worst: Math.round(Math.max(...times)),
  };
  await ok(s, 'servers_stop', { generationId: gql.generation_id });
} finally {
  await s?.stop();
  await db.stop();
}
console.log(JSON.stringify(figures, null, 2));
