// Publishing to the cloud stand-in from the real window: a bundle generated in the wizard from
// the test PostgreSQL server goes out from the Publish step, and a run link for a generation the
// stand-in serves is imported, run against the same database and published from its pickup page.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash, randomUUID } from 'node:crypto';
import { readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { startDatabases } from './databases.mjs';
import { AppSession, app, startStandin } from './harness.mjs';
import { connectPostgres, generateRest, next } from './wizard_flow.mjs';

const EMAIL = 'publisher@example.test';
const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

describe('publishing to the cloud', () => {
  let standin;
  let db;
  let s;
  before(async () => {
    standin = await startStandin();
    // TLS, so that no insecure-connection acknowledgement is asked for.
    const started = await startDatabases(['postgres:tls']);
    db = { params: started.params.postgres, stop: started.stop };
    s = await AppSession.start({
      env: {
        VELQUOR_CLOUD_API_URL: standin.url,
        VELQUOR_CLOUD_CONSOLE_URL: standin.url,
        DBUS_SESSION_BUS_ADDRESS: '', // the session's tokens go to the data folder's file
      },
    });
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
    standin?.proc.kill();
  });

  const artifacts = async () =>
    (await (await fetch(`${standin.url}/_control/accounts?email=${EMAIL}`)).json()).artifacts;

  it('asks for a sign-in on the Publish step, then publishes to the workspace chosen there', async () => {
    await s.ok('auth_clear_jwt');
    const team = await standin.control('workspaces', { email: EMAIL, name: 'Team' });
    await connectPostgres(s, db.params);
    const generationId = await generateRest(s, 'customers');
    await next(s); // preview
    await next(s);
    await s.shows('main', 'Publish to Halvorn');
    await s.shows('main', 'Sign in to Velquor Cloud to load workspaces and publish.');
    await s.shows('main', 'Sign in to publish');
    await s.shot('publish-0-signed-out');
    await s.clickButton('Open Velquor SaaS to sign in');
    await s.waitFor(
      async () => readFileSync(s.dirs.opened, 'utf8').split('\n').includes(standin.url),
      'the console opened in the browser',
    );

    // Signed in, and back on the step, the account's workspaces are offered.
    await s.signInByDevice(standin, EMAIL);
    await s.clickButton('Back');
    await next(s);
    await s.shows('main', 'Online');
    // The first workspace is taken until another is chosen.
    await s.shows('button[role=combobox][aria-label=Workspace]', 'Personal');
    await s.choose('Workspace', 'Team');
    await s.type('#publish-name', 'customers-api');
    await s.type('#publish-version', 'v2.0.0');
    await s.type('#publish-description', 'Customers for the team');
    await s.shot('publish-1-form');
    // The service refuses the upload once: the step says so in words, and the artifact it
    // made for this publish is gone again, so the retry leaves exactly one.
    await standin.control('faults', { path: '/v1/artifacts/', method: 'PUT', status: 500, times: 1 });
    await s.clickButton('Publish');
    const refused = await s.shows('[role=alert]', 'Halvorn publish failed');
    assert.match(refused, /Injected fault\. Couldn't publish to Halvorn\./);
    assert.doesNotMatch(refused, /deploy\.hv_publish_failed/);
    assert.deepEqual(
      (await artifacts()).filter((a) => a.workspace_id === team.id),
      [],
    );
    await s.clickButton('Publish');
    await s.shows('main', 'Published successfully');
    await s.shows('main', 'customers-api v2.0.0 to Team');
    await s.shot('publish-2-published');

    const local = readFileSync(
      join(s.dirs.data, 'velquor-apidravin', 'generated', generationId, 'bundle.zip'),
    );
    const [artifact, ...more] = (await artifacts()).filter((a) => a.workspace_id === team.id);
    assert.deepEqual(more, []);
    assert.deepEqual(
      {
        workspace: artifact.workspace_id,
        project: artifact.project_id,
        name: artifact.name,
        version: artifact.version,
        description: artifact.description,
        status: artifact.status,
        sha256: artifact.sha256,
      },
      {
        workspace: team.id,
        project: null,
        name: 'customers-api',
        version: 'v2.0.0',
        description: 'Customers for the team',
        status: 'ready',
        sha256: sha256(local),
      },
    );
    assert.deepEqual(artifact.metadata.tables, ['public.customers']);

    await s.clickButton('View in Halvorn');
    await s.waitFor(
      async () =>
        readFileSync(s.dirs.opened, 'utf8').includes(
          `${standin.url}/dashboard/workspaces/${team.id}/projects?tour=hv-deploy\n`,
        ),
      'the workspace page opened in the browser',
    );
  });

  it('imports a run link, runs the bundle against the database and publishes it', async () => {
    await s.signInByDevice(standin, EMAIL);
    // The cloud's bundle: generated here, then taken off this machine so that only the pickup
    // brings it back.
    await s.ok('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    const made = await s.ok('gen_generate', {
      apiType: 'rest',
      tableNames: ['orders'],
      schemas: ['public'],
      bundleName: 'cloud_orders',
    });
    const zip = readFileSync(made.artifact_path);
    rmSync(dirname(made.artifact_path), { recursive: true });
    const genId = randomUUID();
    // The cloud names it otherwise than the bundle names itself: the run page runs the
    // picked-up folder whatever either name says.
    const offered = await standin.control('generations', {
      generation_id: genId,
      bundle_name: 'cloud_orders_api',
      api_type: 'rest',
      tables: ['public.orders'],
      zip_base64: zip.toString('base64'),
    });

    // The browser hands the link to a second instance, which passes it to the running one.
    const hint = {
      dbKind: 'postgres',
      dbHost: db.params.host,
      dbPort: db.params.port,
      dbDatabase: db.params.database,
      dbUser: db.params.username,
    };
    const link = `velquor://run?${new URLSearchParams({
      downloadUrl: offered.download_url,
      generationId: genId,
      type: 'rest',
      ...hint,
    })}`;
    const code = await new Promise((done) =>
      spawn(app, [link], { env: s.env, stdio: 'ignore' }).on('exit', done),
    );
    assert.equal(code, 0);
    const dialog = await s.shows('[role=dialog]', 'Import this API from the cloud?');
    const host = new URL(standin.url).host;
    assert.match(dialog, new RegExp(`Downloads from:\\s*${host}\\s*${offered.download_url}`));
    assert.match(dialog, new RegExp(`Generation:\\s*${genId}`));
    await s.shot('publish-3-import-dialog');
    await s.clickButton('Import');

    await s.waitFor(
      async () => (await s.driver.getCurrentUrl()).endsWith(`/cloud-pickup/${genId}`),
      'the pickup page',
    );
    await s.shows('main', 'Bundle "cloud_orders_api" — REST');
    await s.clickButton('Run preview', 'a');
    await s.shows(
      'main',
      'Pre-filled from your cloud session — PostgreSQL. Enter your password and click Run preview.',
    );
    const fields = await s.driver.executeScript(
      `return Object.fromEntries(['host', 'port', 'database', 'username', 'password']
         .map((f) => [f, document.getElementById('db-' + f).value]));`,
    );
    assert.deepEqual(fields, {
      host: hint.dbHost,
      port: hint.dbPort,
      database: hint.dbDatabase,
      username: hint.dbUser,
      password: '',
    });
    await s.type('#db-password', db.params.password);
    await s.clickButton('Run preview');
    await s.shows('[data-sonner-toast]', /Server started on port \d+/, 30000);
    await s.shows('main', /Online\s*:\d+/);
    const serverUrl = await s.shows('main', /http:\/\/localhost:\d+/);
    const url = serverUrl.match(/http:\/\/localhost:\d+/)[0];
    await s.driver.executeScript(
      'arguments[0].scrollIntoView({ block: "center" });',
      await s.driver.findElement(By.xpath('//button[normalize-space()="Stop server"]')),
    );
    const order = await (
      await fetch(`${url.replace('localhost', '127.0.0.1')}/api/orders/1`)
    ).json();
    assert.equal(order.id, 1);
    await s.shot('publish-4-running');

    // On the LAN the page shows the address a phone can reach, and it answers there.
    await s.click('button[role=radio][aria-label="Expose to LAN"]');
    await s.shows('[role=dialog]', 'Expose preview to your wifi?');
    await s.clickButton('Expose to LAN');
    await s.shows('[data-sonner-toast]', 'Preview exposed to LAN');
    const lanUrl = (await s.shows('main', /http:\/\/127\.0\.0\.2:\d+/)).match(
      /http:\/\/127\.0\.0\.2:\d+/,
    )[0];
    assert.equal(lanUrl.split(':')[2], url.split(':')[2]);
    assert.equal((await (await fetch(`${lanUrl}/api/orders/1`)).json()).id, 1);

    await s.driver.navigate().back();
    // The service stops in the middle of the upload and cannot be told to drop the artifact:
    // the failure stays on the page, and the retry fills that artifact instead of a second one.
    await standin.control('faults', { path: '/v1/artifacts/', method: 'PUT', drop: true, times: 1 });
    await standin.control('faults', { path: '/v1/artifacts/', method: 'DELETE', drop: true, times: 1 });
    await s.clickButton('Publish to Workspace');
    const failure = await s.shows('[role=alert]', "Can't reach Velquor servers");
    assert.doesNotMatch(failure, /\b[a-z]+\.[a-z_]+\b/);
    await s.shot('publish-5-failed');
    await new Promise((done) => setTimeout(done, 1500));
    await s.shows('[role=alert]', "Can't reach Velquor servers"); // still there
    assert.deepEqual(
      (await artifacts())
        .filter((a) => a.metadata?.generation_id === genId)
        .map((a) => a.status),
      ['pending'],
    );
    await s.clickButton('Publish to Workspace');
    await s.shows('[data-sonner-toast]', 'Published to workspace');
    await s.shows('main', '✓ In your workspace');
    await s.shows('main', 'Open in History');
    const published = (await artifacts()).filter((a) => a.metadata?.generation_id === genId);
    assert.equal(published.length, 1);
    assert.equal(published[0].name, 'cloud_orders_api');
    assert.equal(published[0].status, 'ready');
    assert.equal(published[0].sha256, sha256(zip));
  });

  it('tells a run link refused for its download host, and logs it', async () => {
    const link = `velquor://run?${new URLSearchParams({
      downloadUrl: 'https://evil.example.net/x.zip?sig=SECRET',
      generationId: randomUUID(),
      type: 'rest',
    })}`;
    const code = await new Promise((done) =>
      spawn(app, [link], { env: s.env, stdio: 'ignore' }).on('exit', done),
    );
    assert.equal(code, 0);
    const toast = await s.shows(
      '[data-sonner-toast]',
      'Refused a cloud-import link from evil.example.net',
    );
    assert.match(toast, /evil\.example\.net is not a download host of the Velquor cloud\./);
    await s.shot('publish-6-refused-link');
    await s.waitFor(
      async () => s.log.includes('deep_link rejected (velquor://run): invalid parameter: downloadUrl (evil.example.net:'),
      'the refusal in the log',
    );
    assert.ok(!s.log.includes('SECRET'), 'the link query reached the log');
    assert.equal(await s.ok('deep_link_consume_pending'), null);
    assert.equal(await s.ok('deep_link_consume_refusal'), null); // taken by the page
  });
});
