// Field mapping, masking and access rules from the wizard to a running preview, in the real
// window against the sidecar tests' PostgreSQL: the REST API answers at the mapped route with the
// renamed field and the masked column, refuses callers without a valid token and lets an admin
// in. Tokens are signed here with a test key whose public half the preview server is given.
import assert from 'node:assert/strict';
import { createHash, createSign, generateKeyPairSync } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key, Origin } from 'selenium-webdriver';
import { startDatabases } from './databases.mjs';
import { AppSession, ORIGIN, repo } from './harness.mjs';
import { connectPostgres, next } from './wizard_flow.mjs';
const TRANSFORM = join(repo, 'web/src/wizard/fieldMapping/applyFieldMappingToOpenApi.ts');

const keys = generateKeyPairSync('rsa', { modulusLength: 2048 });
const strangerKeys = generateKeyPairSync('rsa', { modulusLength: 2048 });
const b64 = (value) => Buffer.from(JSON.stringify(value)).toString('base64url');
function token(claims, privateKey = keys.privateKey) {
  const head = `${b64({ alg: 'RS256', typ: 'JWT' })}.${b64({ exp: Math.floor(Date.now() / 1000) + 3600, ...claims })}`;
  return `${head}.${createSign('RSA-SHA256').update(head).sign(privateKey).toString('base64url')}`;
}

// The web UI's transform, compiled from its source with the web build's own esbuild.
async function loadTransform() {
  const esbuild = createRequire(join(repo, 'web', 'package.json'))('esbuild');
  const out = await esbuild.build({
    entryPoints: [TRANSFORM],
    bundle: true,
    format: 'esm',
    write: false,
  });
  const url = `data:text/javascript;base64,${Buffer.from(out.outputFiles[0].text).toString('base64')}`;
  return (await import(url)).applyFieldMappingToOpenApi;
}

describe('field mapping, masks and access rules in a running preview', () => {
  let s;
  let db;
  let keyDir;
  let generated;
  before(async () => {
    keyDir = mkdtempSync(join(tmpdir(), 'velquor-keys-'));
    const publicKeyFile = join(keyDir, 'public.pem');
    writeFileSync(publicKeyFile, keys.publicKey.export({ type: 'spki', format: 'pem' }));
    const started = await startDatabases(['postgres:tls']);
    db = { params: started.params.postgres, stop: started.stop };
    s = await AppSession.start({ env: { VELQUOR_JWT_PUBLIC_KEY_FILE: publicKeyFile } });
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
    if (keyDir) rmSync(keyDir, { recursive: true, force: true });
  });

  const js = (body, ...args) => s.driver.executeScript(body, ...args);
  const text = (css) => s.text(css);
  const shows = (css, pattern, ms) => s.shows(css, pattern, ms);
  const zone = (name) => `section[aria-label="${name}"]`;
  // The dragged chip flies back before the cards take clicks again.
  const dropAnimationDone = () =>
    s.waitFor(
      () => js('return !document.querySelector("span[data-column]");'),
      'the drop animation',
    );
  const press = (...pressed) => {
    const actions = s.driver.actions({ async: true });
    for (const k of pressed) actions.keyDown(k).keyUp(k).pause(400);
    return actions.perform();
  };

  // The documentation's list of clients: expanded, Try it out, Execute.
  const list =
    '//div[contains(@class,"opblock-get")][.//*[contains(@class,"opblock-summary-path")][normalize-space()="/api/clients"]]';
  const responses = `.opblock-get .responses-wrapper .live-responses-table`;
  async function tryListOfClients() {
    await s.clickOn(
      By.xpath(`${list}//button[contains(@class,"opblock-summary-control")]`),
      'GET /api/clients',
    );
    await s.clickOn(By.xpath(`${list}//button[contains(@class,"try-out__btn")]`), 'Try it out');
    await s.clickOn(By.xpath(`${list}//button[contains(@class,"execute")]`), 'Execute');
  }

  async function connectAndPickCustomers() {
    await connectPostgres(s, db.params);
    await next(s);
    await s.click('input[aria-label="public.customers"]');
    await shows('[data-table="public.customers"]', '3 rows');
    await next(s);
  }

  async function mapFields() {
    await shows('[data-testid=field-mapping-step]', 'numeric');
    await s.type('#endpoint-name', 'Clients');
    // The keyboard: Space lifts the column, each arrow moves it onto the nearest zone that way (the upper one is Filterable), Space drops it.
    await js('document.querySelector(\'[aria-label="Drag name"]\').focus();');
    await press(Key.SPACE, Key.ARROW_RIGHT, Key.ARROW_UP, Key.SPACE);
    await shows(zone('Filterable columns'), 'name');
    await dropAnimationDone();
    await s.clickOn(
      By.xpath('//li[@data-column="balance"]//button[normalize-space()="+ Filter"]'),
      '+ Filter',
    );
    await shows(zone('Filterable columns'), 'balance');
    // The pointer: past the 6-pixel threshold, then over the zone.
    const card = await s.driver.findElement(By.css('li[data-column="id"]'));
    await js('arguments[0].scrollIntoView({ block: "center" });', card);
    const target = await s.driver.findElement(By.css(zone('Sortable columns')));
    await s.driver
      .actions({ async: true })
      .move({ origin: card })
      .press()
      .move({ origin: Origin.POINTER, x: 12, y: 12, duration: 100 })
      .move({ origin: target, duration: 200 })
      .pause(100)
      .release()
      .perform();
    await shows(zone('Sortable columns'), 'id');
    await dropAnimationDone();
    await s.click(`${zone('Sortable columns')} button[aria-label="Default sort id"]`);
    await s.choose('Sort order id', 'desc');
    await shows(zone('Sortable columns'), 'desc');
    await s.click('button[aria-label="Edit name"]');
    // Leaving the field closes the row, so the name is replaced without clearing (which blurs).
    const rename = await s.driver.findElement(By.css('input[aria-label="Public name of name"]'));
    await rename.sendKeys(Key.END, Key.BACK_SPACE.repeat(4), 'full_name');
    await shows('li[data-column="name"]', 'full_name (name)');
    await s.shot('access-1-field-mapping');
  }

  it('serves the mapped, masked and guarded API that the wizard set up', async () => {
    await connectAndPickCustomers();
    await mapFields();
    await next(s);
    await s.click('button[role=radio][aria-label="REST"]');
    await next(s);
    await shows('[data-testid=security-policy-step]', 'Security & Policy');
    await s.click('button[aria-label="mask email"]');
    await s.click('#enable-abac');
    await shows('[data-testid=abac-masks-no-rule-warning]', 'no allow rule');
    await s.clickButton('Role = admin (full)');
    await shows('[data-testid=abac-rule-row]', 'Allow when');
    assert.equal(await text('[data-testid=abac-masks-no-rule-warning]'), '');
    await s.shot('access-2-security');

    await next(s);
    await next(s); // generates
    await shows('[data-testid=wizard-next]', 'Next: Preview', 60000);
    const generationId = await text('[data-testid=generation-id]');
    const record = await s.invoke('history_get', { genId: generationId });
    assert.ok(record.ok, JSON.stringify(record));
    const zip = readFileSync(join(dirname(record.value.local_path), 'bundle.zip'));
    const digest = createHash('sha256').update(zip).digest('hex');
    assert.equal(record.value.generation_hash, digest);
    const built = await text('[data-testid=generation-built]');
    assert.ok(built.includes(`sha256:${digest.slice(0, 6)}…${digest.slice(-5)}`), built);
    assert.match(
      built,
      /Built customers · 1 table · \d+ columns · [\d.]+ (B|KB|MB) universal bundle/,
    );
    const manifest = await text('[data-testid=artifact-manifest]');
    assert.ok(manifest.includes(digest.slice(6)), manifest);
    assert.match(manifest, /vel-python3-lib\s*v\d+\.\d+/);
    assert.match(await text('[data-testid=deploy-targets]'), /Linux[\s\S]*On-prem/);
    await s.clickButton('Copy json');
    await shows('[data-sonner-toast]', 'Manifest copied to clipboard');
    const copied = JSON.parse(s.clipboard());
    assert.deepEqual(Object.keys(copied), [
      'generationId',
      'apiName',
      'apiType',
      'dbKind',
      'tableCount',
      'columnsCount',
      'isCustomQuery',
      'bundleDigest',
      'bundleSize',
      'libVersion',
      'artifactPath',
      'mode',
      'supportedTargets',
      'incompatibleTargets',
    ]);
    assert.equal(copied.bundleDigest, digest);
    assert.equal(copied.bundleSize, zip.length);
    await s.shot('access-3-result');

    await next(s);
    await s.clickButton('Start preview server');
    await shows('[data-sonner-toast]', /Server started on port \d+/, 30000);
    const servers = await s.invoke('servers_list', {});
    const port = servers.value.servers.find((e) => e.generation_id === generationId).port;
    const api = (path, bearer) =>
      fetch(
        `http://127.0.0.1:${port}${path}`,
        bearer ? { headers: { Authorization: `Bearer ${bearer}` } } : {},
      );

    // The served document is the transform's fixed point under the mapping made above.
    const mappings = {
      'public.customers': {
        endpointName: 'Clients',
        filterable: ['name', 'balance'],
        mandatoryFilters: [],
        sortable: ['id'],
        defaultSort: { column: 'id', order: 'desc' },
        renames: { name: 'full_name' },
        typeOverrides: {},
      },
    };
    const served = await (await api('/openapi.json')).json();
    const applyFieldMappingToOpenApi = await loadTransform();
    assert.deepEqual(applyFieldMappingToOpenApi(served, mappings), served);
    assert.ok(served.paths['/api/clients'] && !served.paths['/api/customers']);

    // Try it out: refused without a token, then in with an admin's.
    await tryListOfClients();
    await shows(responses, /\b401\b[\s\S]*unauthenticated/, 20000);
    await s.click('button.authorize');
    await s.type('.auth-container input', token({ sub: 'u1', role: 'admin' }));
    await s.clickOn(
      By.xpath('//div[contains(@class,"auth-btn-wrapper")]//button[normalize-space()="Authorize"]'),
      'Authorize',
    );
    await s.clickOn(
      By.xpath('//div[contains(@class,"auth-btn-wrapper")]//button[normalize-space()="Close"]'),
      'Close',
    );
    await s.clickOn(By.xpath(`${list}//button[contains(@class,"execute")]`), 'Execute');
    const body = await shows(responses, /\b200\b[\s\S]*full_name/, 20000);
    assert.match(body, /"email":\s*"\*\*\*"/);
    assert.doesNotMatch(body, /ada@example\.org/);
    await s.shot('access-4-try-it-out');

    // The same rules seen directly: the default sort, a stranger's key, a caller without the role.
    const admin = await (await api('/api/clients', token({ sub: 'u1', role: 'admin' }))).json();
    assert.deepEqual(
      admin.data.map((r) => r.full_name),
      ['Cy', 'Bob', 'Ada'],
    );
    assert.equal(
      (await api('/api/clients', token({ role: 'admin' }, strangerKeys.privateKey))).status,
      401,
    );
    assert.equal((await api('/api/clients', token({ role: 'viewer' }))).status, 403);
    const filtered = await (
      await api('/api/clients?full_name=Ada', token({ role: 'admin' }))
    ).json();
    assert.deepEqual(
      filtered.data.map((r) => r.full_name),
      ['Ada'],
    );
    generated = { generationId, admin: token({ sub: 'u1', role: 'admin' }) };
  });

  it('starts the same bundle in an app without key settings and names them in its 401s, the Preview step and its Try it out', async () => {
    assert.ok(generated, 'the bundle of the test before');
    await s.stop({ keepHome: true });
    s = await AppSession.start({ dirs: s.dirs });
    const started = await s.invoke('servers_start', {
      tableName: 'customers',
      apiType: 'rest',
      generationId: generated.generationId,
      dbConfig: { ...db.params, database_type: 'postgres' },
    });
    assert.ok(started.ok, JSON.stringify(started));
    const call = async (method, bearer) => {
      const headers = bearer ? { Authorization: `Bearer ${bearer}` } : {};
      const r = await fetch(`http://127.0.0.1:${started.value.port}/api/clients`, {
        method,
        headers: method === 'POST' ? { ...headers, 'Content-Type': 'application/json' } : headers,
        body: method === 'POST' ? '{"full_name":"Eve"}' : undefined,
      });
      return [r.status, await r.text()];
    };
    for (const [method, bearer] of [
      ['GET', undefined],
      ['GET', generated.admin],
      ['POST', generated.admin],
    ]) {
      const [status, body] = await call(method, bearer);
      assert.equal(status, 401, body);
      assert.match(body, /no verification key is configured/);
      for (const setting of ['VELQUOR_JWT_PUBLIC_KEY_FILE', 'VELQUOR_JWKS_URL', 'VELQUOR_JWT_SECRET'])
        assert.ok(body.includes(setting), body);
    }

    // Back in its draft, the Preview step finds the running server and says what it lacks.
    const { drafts } = (await s.invoke('drafts_list', {})).value;
    const last = drafts.reduce((a, b) => (b.updated_at > a.updated_at ? b : a));
    await s.driver.get(`${ORIGIN}/dravin?draftId=${last.draft_id}`);
    const notice = await shows(
      '[data-testid=no-verification-key]',
      /No verification key is configured/,
      20000,
    );
    assert.match(notice, /VELQUOR_JWKS_URL/);
    // Its documentation's Try it out shows the same words in the 401.
    await tryListOfClients();
    await shows(
      responses,
      /\b401\b[\s\S]*no verification key is configured[\s\S]*VELQUOR_JWKS_URL/,
      20000,
    );
    await s.shot('access-5-no-key');
  });
});
