// A generated REST API as a real preview server of the real app: the real sidecar generates
// it from the test PostgreSQL server, starts it, and the shell proxies to it and, after
// consent, forwards the LAN address (127.0.0.2 here) to it.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startPostgres } from './databases.mjs';
import { AppSession } from './harness.mjs';

describe('preview servers of generated bundles', () => {
  let db;
  let s;
  before(async () => {
    db = await startPostgres();
    s = await AppSession.start();
    await s.waitFor(async () => (await s.invoke('ping', { message: 'x' })).ok, 'the real sidecar');
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
  });

  const proxy = (generationId, path) => s.invoke('servers_proxy_request', { generationId, method: 'GET', path });
  const viaLan = (port, path) => fetch(`http://127.0.0.2:${port}${path}`).then((r) => r.json(), () => null);

  it('start, proxy, expose on the LAN, list and stop', async () => {
    await s.ok('db_connect', { databaseType: 'postgres', connectionParams: db.params });
    const gen = await s.ok('gen_generate', {
      apiType: 'rest', tableNames: ['customers', 'orders'], schemas: ['public', 'public'], bundleName: 'shop',
    });
    const id = gen.generation_id;
    const started = await s.ok('servers_start', { tableName: 'shop', apiType: 'rest', dbConfig: {}, generationId: id });
    assert.equal(started.status, 'running');

    const doc = (await proxy(id, '/openapi.json')).value;
    assert.equal(doc.status, 200);
    assert.match(JSON.parse(doc.body).openapi, /^3\./);
    const row = (await proxy(id, '/api/customers/1')).value;
    assert.equal(row.status, 200);
    assert.equal(JSON.parse(row.body).id, 1);

    assert.equal(await viaLan(started.port, '/api/customers/1'), null);
    const lan = await s.ok('servers_set_exposure', { generationId: id, upstreamPort: started.port, mode: 'lan' });
    assert.deepEqual(lan, { mode: 'lan', public_port: started.port, lan_ip: '127.0.0.2' });
    assert.equal((await viaLan(started.port, '/api/customers/1')).id, 1);

    const [entry] = (await s.ok('servers_list', {})).servers;
    assert.equal(entry.server_key, id);
    assert.equal(entry.status, 'running');
    assert.equal(entry.exposure_mode, 'lan');
    assert.equal(entry.start_hash, entry.current_hash);

    await s.ok('servers_stop', { generationId: id });
    assert.equal(await viaLan(started.port, '/api/customers/1'), null);
    assert.deepEqual(await proxy(id, '/openapi.json'), {
      ok: false,
      error: `port ${started.port} of ${id} is not a running preview server's`,
    });
    assert.deepEqual((await s.ok('servers_list', {})).servers, []);
  });
});
