// Every shell command through the page's bridge, with a recording stand-in for the sidecar:
// what reaches the sidecar, what comes back, argument errors, streams and the loopback proxy.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { after, before, describe, it } from 'node:test';
import { CommandsSession } from './commands_session.mjs';

// command, arguments, the sidecar method and the params it must receive.
const FORWARDED = [
  ['fs_list_dir', { path: '/p' }, 'fs.list_dir', { path: '/p' }],
  ['fs_read_text_file', { path: '/p/a.txt' }, 'fs.read_text_file', { path: '/p/a.txt' }],
  ['auth_open_signin_url', { url: 'https://x/login' }, 'auth.open_signin_url', { url: 'https://x/login' }],
  ['auth_clear_jwt', {}, 'auth.clear_jwt', {}],
  ['auth_complete_desktop_exchange', { code: 'c', verifier: 'v' }, 'auth.complete_desktop_exchange', { code: 'c', verifier: 'v', replace: false }],
  ['auth_complete_desktop_exchange', { code: 'c', verifier: 'v', replace: true }, 'auth.complete_desktop_exchange', { code: 'c', verifier: 'v', replace: true }],
  ['auth_revoke', {}, 'auth.revoke', {}],
  ['auth_paste_token', { jwt: 'j' }, 'auth.paste_token', { jwt: 'j', replace: false }],
  ['auth_paste_token', { jwt: 'j', replace: true }, 'auth.paste_token', { jwt: 'j', replace: true }],
  ['auth_device_poll', { code: 'dc' }, 'auth.device_poll', { device_code: 'dc' }],
  ['auth_device_start', { fingerprint: 'fp' }, 'auth.device_start', { device_fingerprint: 'fp' }],
  ['auth_refresh', {}, 'auth.refresh', {}],
  ['grpc_disconnect', { connectionId: 'c1' }, 'grpc.disconnect', { connection_id: 'c1' }],
  [
    'grpc_invoke_unary',
    { connectionId: 'c1', method: 'S.M', requestJson: { a: 1 }, metadata: [['k', 'v'], ['', '']], deadlineMs: 3000 },
    'grpc.invoke_unary',
    { connection_id: 'c1', method: 'S.M', request_json: { a: 1 }, metadata: [['k', 'v'], ['', '']], deadline_ms: 3000 },
  ],
  ['grpc_describe_method', { connectionId: 'c1', method: 'S.M' }, 'grpc.describe_method', { connection_id: 'c1', method: 'S.M' }],
  ['grpc_list_methods', { connectionId: 'c1' }, 'grpc.list_methods', { connection_id: 'c1' }],
  [
    'grpc_connect',
    { targetUrl: 'http://h:1', tls: false },
    'grpc.connect',
    { target_url: 'http://h:1', tls: false, ca_cert_path: null, client_cert_path: null, client_key_path: null },
  ],
  [
    'grpc_connect',
    { targetUrl: 'h:1', tls: true, caCertPath: '/c a.pem', clientCertPath: '/c.pem', clientKeyPath: '/c.key' },
    'grpc.connect',
    { target_url: 'h:1', tls: true, ca_cert_path: '/c a.pem', client_cert_path: '/c.pem', client_key_path: '/c.key' },
  ],
  ['dravin_read_pickup_manifest', { generationId: 'g' }, 'dravin.read_pickup_manifest', { generation_id: 'g' }],
  ['dravin_soap_wsdl', { tableName: 't' }, 'dravin.soap_wsdl', { table_name: 't' }],
  ['dravin_swagger_spec', { tableName: 't' }, 'dravin.swagger_spec', { table_name: 't', api_type: 'rest', columns_info: null, server_base_url: null }],
  [
    'dravin_swagger_spec',
    { tableName: 't', apiType: 'graphql', columnsInfo: [1], serverBaseUrl: 'http://b' },
    'dravin.swagger_spec',
    { table_name: 't', api_type: 'graphql', columns_info: [1], server_base_url: 'http://b' },
  ],
  ['mcp_client_config', { bundleDir: 'd', bundleName: 'b' }, 'mcp.client_config', { bundle_dir: 'd', bundle_name: 'b', db_config: null }],
  ['mcp_preview_stop', { previewId: 'p' }, 'mcp.preview_stop', { preview_id: 'p' }],
  ['mcp_preview_send', { previewId: 'p', message: { jsonrpc: '2.0' } }, 'mcp.preview_send', { preview_id: 'p', message: { jsonrpc: '2.0' } }],
  [
    'mcp_preview_start',
    { bundleDir: 'd', bundleName: 'b', dbPassword: '' },
    'mcp.preview_start',
    { bundle_dir: 'd', bundle_name: 'b', db_password: '', role: null },
  ],
  ['policy_foundation_put', {}, 'policy_foundation.put', { attributeSchema: null }],
  ['policy_foundation_put', { attributeSchema: [{ claim: 'c' }] }, 'policy_foundation.put', { attributeSchema: [{ claim: 'c' }] }],
  ['policy_foundation_get', {}, 'policy_foundation.get', {}],
  ['schema_cache_invalidate', { payload: { host: 'h' } }, 'schema_cache.invalidate', { host: 'h' }],
  ['schema_cache_put', { payload: { host: 'h', data: {} } }, 'schema_cache.put', { host: 'h', data: {} }],
  ['schema_cache_get', { payload: null }, 'schema_cache.get', null],
  ['settings_clear_history', {}, 'settings.clear_history', {}],
  ['settings_set_retention', { retention: '30d' }, 'settings.set_retention', { retention: '30d' }],
  ['settings_get_retention', {}, 'settings.get_retention', {}],
  ['history_sync', {}, 'history.sync', {}],
  ['history_diff_generated', { generationId: 'g' }, 'history.diff_generated', { generation_id: 'g' }],
  ['history_regenerate', { generationId: 'g' }, 'history.regenerate', { generation_id: 'g' }],
  ['history_list', {}, 'history.list', {}],
  ['history_list', { payload: { q: 'x' } }, 'history.list', { q: 'x' }],
  ['history_get', { genId: 'g' }, 'history.get', { gen_id: 'g' }],
  ['history_find_by_cloud_gen_id', { generationId: 'g' }, 'history.find_by_cloud_gen_id', { generation_id: 'g' }],
  ['history_delete', { genId: 'g' }, 'history.delete', { gen_id: 'g' }],
  ['hv_read_artifact_files', { artifactPath: '/a.zip' }, 'halvorn.read_artifact_files', { artifact_path: '/a.zip' }],
  ['hv_draft_artifacts_available', {}, 'halvorn.draft_artifacts_available', {}],
  [
    'hv_save_draft',
    { workspaceId: 'w', files: [], name: 'n', draftId: 'd', wizardState: { step: 1 } },
    'halvorn.save_draft_artifact',
    { workspace_id: 'w', files: [], name: 'n', version: 'v1.0.0', description: '', metadata: null, draftId: 'd', wizardState: { step: 1 } },
  ],
  [
    'hv_deploy',
    { workspaceId: 'w', projectId: 'p', artifactId: 'a', targetType: 't' },
    'halvorn.deploy',
    { workspaceId: 'w', projectId: 'p', artifactId: 'a', targetType: 't', envOverrides: {} },
  ],
  [
    'hv_publish_artifact',
    { workspaceId: 'w', artifactZip: [80, 75, 3, 4], name: 'n' },
    'halvorn.publish_artifact',
    {
      workspace_id: 'w', artifact_path: null, artifact_zip: [80, 75, 3, 4], name: 'n', version: null,
      description: '', metadata: null, projectId: null,
    },
  ],
  ['hv_health', {}, 'halvorn.health', {}],
  ['hv_list_projects', { workspaceId: '' }, 'halvorn.list_projects', { workspace_id: '' }],
  ['hv_list_workspaces', {}, 'halvorn.list_workspaces', {}],
  ['drafts_resolve_conflict', { draftId: 'd', winner: 'local' }, 'drafts.resolve_conflict', { draft_id: 'd', winner: 'local' }],
  ['drafts_list_conflicts', {}, 'drafts.list_conflicts', {}],
  ['drafts_sync_all', {}, 'drafts.sync_all', {}],
  ['drafts_start_syncing_as', { ownerSub: 'u' }, 'drafts.start_syncing_as', { owner_sub: 'u' }],
  ['drafts_restore', { draftId: 'd' }, 'drafts.restore', { draft_id: 'd', owner_sub: 'local-only' }],
  ['drafts_delete', { draftId: 'd', ownerSub: '' }, 'drafts.delete', { draft_id: 'd', owner_sub: '' }],
  ['drafts_save', { payload: { draft_id: 'd' } }, 'drafts.save', { draft_id: 'd' }],
  ['drafts_get', { draftId: 'd', ownerSub: 'u' }, 'drafts.get', { draft_id: 'd', owner_sub: 'u' }],
  ['drafts_list', {}, 'drafts.list', { owner_sub: 'local-only', include_deleted: false }],
  ['servers_find_conflict', { inputs: { db_kind: 'pg' } }, 'servers.find_conflict', { inputs: { db_kind: 'pg' } }],
  ['servers_restart', { generationId: 'g' }, 'servers.restart', { generation_id: 'g' }],
  ['servers_rename', { generationId: 'g', displayName: 'n' }, 'servers.rename', { generation_id: 'g', display_name: 'n' }],
  ['servers_active', {}, 'servers.active', {}],
  ['servers_stop', { serverKey: 'k' }, 'servers.stop', { server_key: 'k' }],
  ['servers_stop', { generationId: 'g' }, 'servers.stop', { generation_id: 'g' }],
  ['gen_save_artifact', { artifactPath: '/a', destination: '/b' }, 'gen.save_artifact', { artifact_path: '/a', destination: '/b', file_name: null }],
  ['gen_save_artifact', { artifactPath: '/a', fileName: 'x.zip' }, 'gen.save_artifact', { artifact_path: '/a', destination: null, file_name: 'x.zip' }],
  ['gen_read_artifact_zip', { artifactPath: '/a' }, 'gen.read_artifact_zip', { artifact_path: '/a' }],
  [
    'gen_publish',
    { generationId: 'g', bundleName: 'b', apiType: 'rest' },
    'gen.publish',
    { generation_id: 'g', bundle_name: 'b', api_type: 'rest', user_sub: null },
  ],
  [
    'gen_pickup',
    { downloadUrl: 'https://d', generationId: 'g', apiType: 'grpc' },
    'gen.pickup',
    { download_url: 'https://d', generation_id: 'g', type: 'grpc' },
  ],
  [
    'gen_generate',
    { apiType: 'rest' },
    'gen.generate',
    {
      api_type: 'rest', table_name: null, table_names: null, bundle_name: null, selected_columns: [],
      selected_columns_by_table: null, custom_query: null, endpoint_name: null, schema: null, schemas: null,
      columns_by_table: null, indexes_by_table: null, field_mapping_by_table: null,
      mutation_policy_by_table: null, masked_columns_by_table: null, omitted_columns_by_table: null,
      tool_role_grants: null, enable_audit: null, enable_rollback: null, db_role: null, abac_policy: null,
    },
  ],
  ['db_preview_query', { query: 'select 1' }, 'db.preview_query', { query: 'select 1', limit: 5 }],
  ['db_preview_query', { query: 'select 1', limit: 0 }, 'db.preview_query', { query: 'select 1', limit: 0 }],
  ['db_validate_query', { query: 'q' }, 'db.validate_query', { query: 'q' }],
  ['db_column_counts', { pairs: [{ schema: 's', table: 't' }] }, 'db.column_counts', { pairs: [{ schema: 's', table: 't' }], no_cache: false }],
  ['db_row_counts', { pairs: [], noCache: true }, 'db.row_counts', { pairs: [], no_cache: true }],
  ['db_columns', { tableName: 't' }, 'db.columns', { table_name: 't', schema: null }],
  ['db_tables', {}, 'db.tables', { schemas: null }],
  ['db_schemas', { databaseType: 'postgres', connectionParams: { host: 'h' } }, 'db.schemas', {}],
  [
    'db_validate',
    { databaseType: 'postgres', connectionParams: { host: 'h', port: '5432', accessKeyId: 'a' } },
    'db.validate',
    { database_type: 'postgres', host: 'h', port: '5432', accessKeyId: 'a' },
  ],
  [
    'db_connect',
    { databaseType: 'postgres', connectionParams: { host: 'h' } },
    'db.connect',
    { database_type: 'postgres', connection_params: { host: 'h' } },
  ],
  ['db_list_supported', {}, 'db.list_supported', {}],
  ['auth_session', {}, 'auth.session', {}],
  ['auth_cloud_signout', {}, 'auth.cloud_signout', {}],
  ['auth_cloud_signin', {}, 'auth.cloud_signin', {}],
  ['auth_logout', {}, 'auth.logout', {}],
  ['auth_login', { email: 'e@x', password: 'pw' }, 'auth.login', { email: 'e@x', password: 'pw' }],
];

describe('the shell commands', () => {
  let c;
  before(async () => {
    c = await CommandsSession.start();
  });
  after(async () => {
    await c?.stop();
  });

  // The web UI's own calls (status, drafts, servers) reach the stand-in too.
  const requestsFor = (method) => c.frames().filter((f) => f.kind === 'request' && f.cmd === method);

  it('forward exactly their params to the sidecar and answer its result unchanged', async () => {
    for (const [command, args, method, params] of FORWARDED) {
      const reply = await c.invoke(command, args);
      const what = `${command} ${JSON.stringify(args)}`;
      assert.equal(reply.ok, true, `${what}: ${reply.error}`);
      assert.deepEqual(reply.value, { id: reply.value.id, method, params }, what);
      const sent = c.frames().find((f) => f.id === reply.value.id);
      assert.equal(sent.kind, 'request', what);
      assert.equal(sent.cmd, method, what);
      assert.deepEqual(sent.payload, params, what);
    }
  });

  it('pass the status snapshot on whole, and only its console address for hv_get_url', async () => {
    const snapshot = { auth: { session_state: 'not_signed_in' }, online: true, halvorn_url: 'https://console.test' };
    assert.deepEqual(await c.invoke('status_snapshot', { ignored: 1 }), { ok: true, value: snapshot });
    assert.deepEqual(await c.invoke('hv_get_url', {}), { ok: true, value: 'https://console.test' });
    assert.ok(requestsFor('status.snapshot').every((f) => JSON.stringify(f.payload) === '{}'));
  });

  it('send nothing for argument errors, naming the key and the command', async () => {
    const methods = ['gen.generate', 'gen.pickup', 'db.preview_query', 'auth.paste_token', 'drafts.save',
      'grpc.invoke_unary', 'mcp.preview_start', 'servers.stop'];
    const sent = () => methods.flatMap(requestsFor).length;
    const before = sent();
    const bad = [
      ['gen_generate', {}, 'apiType'],
      ['gen_generate', { apiType: 'rest', tableNames: ['a', null] }, 'tableNames'],
      ['gen_pickup', { generationId: 'g' }, 'downloadUrl'],
      ['db_preview_query', { query: 'q', limit: 5.5 }, 'limit'],
      ['db_preview_query', { query: 'q', limit: -1 }, 'limit'],
      ['auth_paste_token', { jwt: 'j', replace: 'true' }, 'replace'],
      ['drafts_save', {}, 'payload'],
      ['grpc_invoke_unary', { connectionId: 'c', method: 'm', requestJson: {}, deadlineMs: 1 }, 'metadata'],
      ['servers_set_exposure', { generationId: 'g', upstreamPort: 80, mode: 'LAN' }, 'mode'],
      ['servers_set_exposure', { generationId: 'g', upstreamPort: 70000, mode: 'lan' }, 'upstreamPort'],
      ['mcp_preview_start', { bundleDir: 'd', bundleName: 'b' }, 'dbPassword'],
    ];
    for (const [command, args, key] of bad) {
      const reply = await c.invoke(command, args);
      assert.equal(reply.ok, false, command);
      assert.match(reply.error, new RegExp(`\`${key}\``), command);
      assert.ok(reply.error.includes(command), command);
    }
    const none = await c.invoke('servers_stop', {});
    assert.deepEqual(none, { ok: false, error: 'servers_stop requires either `generationId` or `serverKey`' });
    assert.equal(sent(), before);
  });

  it('answer a sidecar error as its compact JSON text', async () => {
    assert.deepEqual(await c.invoke('drafts_get', { draftId: '__fail__' }), {
      ok: false,
      error: '{"code":"test.failed","details":{"cmd":"drafts.get"},"reason":"scripted failure"}',
    });
  });

  it('reach every one of the 99 commands', async () => {
    // app_quit would end the session; it is reached by the layout's own tests.
    const names = [
      'ping', 'stream_test', 'open_external_url', 'deep_link_consume_pending', 'deep_link_consume_refusal',
      'qr_svg', 'proxy_port', 'proxy_url', 'stream_open', 'stream_send_frame', 'stream_end',
      'stream_cancel', 'servers_log_tail', 'servers_proxy_request', 'servers_set_exposure',
      'servers_list', 'servers_start', 'hv_get_url', 'status_snapshot',
      ...new Set(FORWARDED.map((row) => row[0])),
    ];
    assert.equal(names.length + 1, 99);
    for (const name of names) {
      const reply = await c.invoke(name, {});
      if (!reply.ok) assert.doesNotMatch(reply.error, /unknown command/, name);
    }
    const unknown = await c.invoke('Ping', {});
    assert.equal(unknown.ok, false);
  });

  // Opens a stream the way the web UI does: listeners set up in the turn the id arrives.
  const runStream = (cmd, payload, script = '') =>
    c.driver.executeScript(
      `const [cmd, payload] = arguments;
       const bridge = window.__APP_BRIDGE__;
       return bridge.invoke('stream_open', { cmd, payload }).then((id) => new Promise((done) => {
         const items = [];
         bridge.listen('sub:' + id, (p) => items.push(p));
         bridge.listen('sub:' + id + ':end', (p) => done({ id, items, end: p }));
         const subId = id;
         ${script}
       }));`,
      cmd,
      payload,
    );

  it('relay a stream as events in order, then its end', async () => {
    // Paced: a burst beyond the subscription queue's 100 items may lose items by design.
    const r = await runStream('test.stream', { count: 300, size: 200, rate: 5000 });
    assert.match(r.id, /^sub-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.deepEqual(r.items.map((item) => item.i), [...Array(300).keys()]);
    assert.equal(r.items.length, 300);
    r.items.forEach((item, i) => assert.deepEqual(item, { i, data: 'x'.repeat(200) }));
    assert.equal(r.end, null);
    const errors = await runStream('test.stream_errors', {});
    assert.deepEqual(errors.items, [{ i: 0 }, { error: { code: 'test.item_failed', details: null } }, { i: 1 }]);
  });

  it('keep relaying events after the page reloads while a stream is delivered to it', async () => {
    await c.driver.executeScript(
      `window.__beforeReload = true;
       window.__APP_BRIDGE__.invoke('stream_open', { cmd: 'test.stream', payload: arguments[0] })
         .then(() => setTimeout(() => location.reload(), 200));`,
      { count: 20000, size: 200, rate: 10000 },
    );
    await c.waitFor(
      async () =>
        (await c.driver.executeScript('return !window.__beforeReload && document.readyState')) ===
        'complete',
      'the reloaded page',
    );
    const r = await runStream('test.stream', { count: 300, size: 20, rate: 5000 });
    assert.deepEqual(r.items.map((item) => item.i), [...Array(300).keys()]);
  });

  it('carry client frames and the half-close to the stream', async () => {
    const r = await runStream(
      'test.echo_stream',
      {},
      `bridge.invoke('stream_send_frame', { subId, payload: { n: 1 } })
         .then(() => bridge.invoke('stream_send_frame', { subId, payload: [2] }))
         .then(() => bridge.invoke('stream_end', { subId }));`,
    );
    assert.deepEqual(r.items, [{ echo: { n: 1 } }, { echo: [2] }, { half_closed: true }]);
    const kinds = c.frames().filter((f) => f.id === r.id).map((f) => f.kind);
    assert.deepEqual(kinds, ['request', 'client_frame', 'client_frame', 'client_end']);
    assert.deepEqual(await c.invoke('stream_end', { subId: r.id }), {
      ok: false,
      error: `no such subscription: ${r.id}`,
    });
  });

  it('cancel a stream: null, the end event, and no such subscription afterwards', async () => {
    const r = await runStream(
      'test.echo_stream',
      {},
      `bridge.invoke('stream_cancel', { subId }).then((v) => { window.__cancelled = v; });`,
    );
    assert.deepEqual(r.items, []);
    assert.equal(await c.driver.executeScript('return window.__cancelled;'), null);
    assert.equal(c.frames().filter((f) => f.id === r.id).at(-1).kind, 'client_cancel');
    assert.deepEqual(await c.invoke('stream_cancel', { subId: r.id }), {
      ok: false,
      error: `no such subscription: ${r.id}`,
    });
  });

  it('relay a server log as log-tail events and answer null at its end', async () => {
    const r = await c.driver.executeScript(`
      const bridge = window.__APP_BRIDGE__;
      const events = [];
      return bridge.listen('log-tail-gen-e2e', (p) => events.push(p))
        .then(() => bridge.invoke('servers_log_tail', { generationId: 'gen-e2e' }))
        .then((value) => ({ value, events }));`);
    assert.deepEqual(r, {
      value: null,
      events: [{ lines: ['first line'] }, { lines: ['second line', 'third line'] }],
    });
    assert.deepEqual(requestsFor('servers.log_tail').at(-1).payload, { generation_id: 'gen-e2e', tail_lines: 200 });
  });

  it('answer a long log tail only after every line of it that reached the page', async () => {
    // Lines the router drops under backpressure never come; none may come after the answer.
    const r = await c.driver.executeScript(`
      const bridge = window.__APP_BRIDGE__;
      let lines = 0;
      return bridge.listen('log-tail-gen-long', (p) => { lines += p.lines.length; })
        .then(() => bridge.invoke('servers_log_tail', { generationId: 'gen-long' }))
        .then((value) => {
          const answered = lines;
          return new Promise((done) => setTimeout(() => done({ value, answered, lines }), 1000));
        });`);
    assert.equal(r.value, null);
    assert.ok(r.lines > 0);
    assert.equal(r.answered, r.lines);
  });

  it('record exposures, add them to the server list and refuse the LAN to a port that runs no preview server', async () => {
    assert.deepEqual(await c.invoke('servers_set_exposure', { generationId: 'k-exposed', upstreamPort: 5000, mode: 'local' }), {
      ok: true,
      value: { mode: 'local', public_port: 5000, lan_ip: null },
    });
    // Listed, but never started: the sidecar's snapshot of running servers does not name it.
    assert.deepEqual(await c.invoke('servers_set_exposure', { generationId: 'k-exposed', upstreamPort: 5001, mode: 'lan' }), {
      ok: false,
      error: "Port 5001 is not a running preview server's: only a running preview server can be exposed on the local network.",
    });
    assert.deepEqual(await c.invoke('servers_list', {}), {
      ok: true,
      value: {
        servers: [
          { server_key: 'k-exposed', port: 5001, exposure_mode: 'local', public_port: 5000, lan_ip: null },
          { server_key: 'k-other' },
        ],
      },
    });
  });

  it('proxy a request to the preview server that servers_start registered', async () => {
    const seen = [];
    const server = createServer((req, res) => {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        seen.push({ method: req.method, url: req.url, headers: req.headers, body });
        res.setHeader('X-Answer', '42');
        res.end('{"data":{"ok":true}}');
      });
    });
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    const { port } = server.address();
    try {
      const started = await c.invoke('servers_start', {
        tableName: 'users', apiType: 'graphql', generationId: 'gen-proxy', dbConfig: { port },
      });
      assert.deepEqual(started, { ok: true, value: { generation_id: 'gen-proxy', port } });
      const reply = await c.invoke('servers_proxy_request', {
        generationId: 'gen-proxy',
        method: 'POST',
        path: '/graphql?x=1#frag',
        headers: { 'Content-Type': 'application/json' },
        body: '{"query":"{ ok }"}',
      });
      assert.equal(reply.ok, true, reply.error);
      assert.equal(reply.value.status, 200);
      assert.equal(reply.value.headers['x-answer'], '42');
      assert.equal(reply.value.body, '{"data":{"ok":true}}');
      assert.equal(seen.length, 1);
      assert.equal(seen[0].method, 'POST');
      assert.equal(seen[0].url, '/graphql?x=1');
      assert.equal(seen[0].headers['content-type'], 'application/json');
      assert.equal(seen[0].body, '{"query":"{ ok }"}');
      const refused = await c.invoke('servers_proxy_request', { generationId: 'gen-proxy', method: 'GET', path: '/\\evil.example' });
      assert.deepEqual(refused, { ok: false, error: 'proxy path escaped loopback: "/\\\\evil.example"' });
      assert.deepEqual(await c.invoke('servers_proxy_request', { generationId: 'nope', method: 'GET', path: '/' }), {
        ok: false,
        error: 'no registry entry for nope',
      });
    } finally {
      server.close();
    }
  });

  it('answer the proxy port, loopback URLs and QR codes', async () => {
    assert.deepEqual(await c.invoke('proxy_port', {}), { ok: true, value: 4999 });
    assert.deepEqual(await c.invoke('proxy_url', { path: 'docs' }), { ok: true, value: 'http://127.0.0.1:4999/docs' });
    const qr = await c.invoke('qr_svg', { url: 'abc' });
    assert.equal(qr.ok, true);
    assert.match(qr.value, /^<svg [^>]*width="261" height="261"/);
  });

  it('refuse to proxy to a loopback port that is no live preview server', async () => {
    // The stand-in sidecar's own listener: registered, never started or listed as a server.
    await c.invoke('servers_set_exposure', { generationId: 'not-a-preview', upstreamPort: 4999, mode: 'local' });
    assert.deepEqual(await c.invoke('servers_proxy_request', { generationId: 'not-a-preview', method: 'GET', path: '/' }), {
      ok: false,
      error: "port 4999 of not-a-preview is not a running preview server's",
    });
  });

  // Last: it ends the app.
  it('open a LAN forwarder on consent, close it on local, on stop and at exit', async () => {
    const server = createServer((req, res) => res.end(`lan ${req.url}`));
    await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
    const { port } = server.address();
    const viaLan = () =>
      fetch(`http://127.0.0.2:${port}/items/1`, { headers: { connection: 'close' } }).then((r) => r.text(), () => null);
    const expose = (mode) => c.invoke('servers_set_exposure', { generationId: 'gen-lan', upstreamPort: port, mode });
    try {
      await c.invoke('servers_start', { tableName: 'items', apiType: 'rest', generationId: 'gen-lan', dbConfig: { port } });
      assert.equal(await viaLan(), null);
      assert.deepEqual(await expose('lan'), { ok: true, value: { mode: 'lan', public_port: port, lan_ip: '127.0.0.2' } });
      assert.equal(await viaLan(), 'lan /items/1');
      assert.deepEqual((await expose('local')).value, { mode: 'local', public_port: port, lan_ip: null });
      assert.equal(await viaLan(), null);
      await expose('lan');
      assert.equal((await c.invoke('servers_stop', { generationId: 'gen-lan' })).ok, true);
      assert.equal(await viaLan(), null);
      assert.equal((await expose('lan')).ok, false);
      assert.equal(await viaLan(), null);
      await c.invoke('servers_start', { tableName: 'items', apiType: 'rest', generationId: 'gen-lan', dbConfig: { port } });
      await expose('lan');
      assert.equal(await viaLan(), 'lan /items/1');
      // The app may be gone before the script's answer comes back.
      await c.driver.executeScript("window.__APP_BRIDGE__.invoke('app_quit', {}); return true;").catch(() => {});
      await c.waitFor(async () => (await viaLan()) === null, 'the forwarder closed at exit');
    } finally {
      server.close();
    }
  });
});
