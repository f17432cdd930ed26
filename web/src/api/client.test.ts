import { afterEach, describe, expect, it } from 'vitest';
import { installFakeBridge } from '../test/fakeBridge';
import { CommandClient as C, NotImplementedError, callCommand } from './client';
import { ApiError } from './errors';

afterEach(() => {
  delete window.__APP_BRIDGE__;
});

type Case = [string, () => Promise<unknown>, string, unknown, unknown, unknown];

// [what, call, command, sent arguments (undefined: none), shell reply, expected result]
const reshaping: Case[] = [
  [
    'login',
    () => C.auth.login('a@b.c', 'pw'),
    'auth_login',
    { email: 'a@b.c', password: 'pw' },
    1,
    1,
  ],
  [
    'logout sends nothing',
    () => C.auth.logout(),
    'auth_logout',
    undefined,
    { ok: true },
    { ok: true },
  ],
  [
    'clearJwt resolves with nothing',
    () => C.auth.clearJwt(),
    'auth_clear_jwt',
    undefined,
    { ok: true },
    undefined,
  ],
  [
    'revoke resolves with nothing',
    () => C.auth.revoke(),
    'auth_revoke',
    undefined,
    { ok: true },
    undefined,
  ],
  [
    'deviceStart renames',
    () => C.auth.deviceStart({ deviceFingerprint: 'fp' }),
    'auth_device_start',
    { fingerprint: 'fp' },
    1,
    1,
  ],
  [
    'devicePoll renames',
    () => C.auth.devicePoll({ deviceCode: 'dc' }),
    'auth_device_poll',
    { code: 'dc' },
    1,
    1,
  ],
  [
    'pasteToken defaults replace',
    () => C.auth.pasteToken({ jwt: 'j' }),
    'auth_paste_token',
    { jwt: 'j', replace: false },
    1,
    1,
  ],
  [
    'pasteToken null replace',
    () => C.auth.pasteToken({ jwt: 'j', replace: null }),
    'auth_paste_token',
    { jwt: 'j', replace: false },
    1,
    1,
  ],
  [
    'desktopExchange without error',
    () => C.auth.desktopExchange({ code: 'c', verifier: 'v' }),
    'auth_complete_desktop_exchange',
    { code: 'c', verifier: 'v' },
    { ok: 1 },
    { ok: 1 },
  ],
  [
    'openSignInUrl ignores a non-text error',
    () => C.auth.openSignInUrl('https://x'),
    'auth_open_signin_url',
    { url: 'https://x' },
    { error: 5 },
    undefined,
  ],
  // @ts-expect-error the method takes no arguments and ignores any given
  ['schemas ignores arguments', () => C.db.schemas(['public']), 'db_schemas', undefined, [], []],
  [
    'previewQuery leaves out a missing limit',
    () => C.db.previewQuery('select 1'),
    'db_preview_query',
    { query: 'select 1' },
    1,
    1,
  ],
  [
    'rowCounts reduces pairs',
    () => C.db.rowCounts([{ schema: 's', table: 't', rows: 9 } as never]),
    'db_row_counts',
    { pairs: [{ schema: 's', table: 't' }], noCache: false },
    1,
    1,
  ],
  [
    'columnCounts passes noCache',
    () => C.db.columnCounts([{ schema: 's', table: 't' }], { noCache: true }),
    'db_column_counts',
    { pairs: [{ schema: 's', table: 't' }], noCache: true },
    1,
    1,
  ],
  [
    'generate renames only what it has',
    () => C.gen.generate({ api_type: 'rest', table_name: 't' }),
    'gen_generate',
    { apiType: 'rest', tableName: 't' },
    1,
    1,
  ],
  [
    'generate drops keys the command never takes',
    () =>
      C.gen.generate({
        api_type: 'grpc',
        schemas: ['a', null],
        enable_audit: true,
        indexes_by_table: {},
        tool_role_grants: {},
        extra: 1,
      }),
    'gen_generate',
    { apiType: 'grpc', schemas: ['a', null], enableAudit: true },
    1,
    1,
  ],
  [
    'readArtifactZip decodes base64',
    () => C.gen.readArtifactZip('/a.zip'),
    'gen_read_artifact_zip',
    { artifactPath: '/a.zip' },
    { zip_base64: 'UEsD' },
    new Uint8Array([0x50, 0x4b, 0x03]),
  ],
  [
    'readArtifactZip forgives blanks and padding',
    () => C.gen.readArtifactZip('/a.zip'),
    'gen_read_artifact_zip',
    { artifactPath: '/a.zip' },
    { zip_base64: ' UE\nsD ' },
    new Uint8Array([0x50, 0x4b, 0x03]),
  ],
  [
    'gen publish renames and nulls a missing userSub',
    () => C.gen.publish({ generation_id: 'g', bundle_name: 'b', api_type: 'rest' }),
    'gen_publish',
    { generationId: 'g', bundleName: 'b', apiType: 'rest', userSub: null },
    1,
    1,
  ],
  [
    'servers pass the same object',
    () => C.servers.stop({ serverKey: 'k' }),
    'servers_stop',
    { serverKey: 'k' },
    null,
    null,
  ],
  ['history get', () => C.history.get('g1'), 'history_get', { genId: 'g1' }, 1, 1],
  [
    'history regenerate passes its object',
    () => C.history.regenerate({ generationId: 'g1' }),
    'history_regenerate',
    { generationId: 'g1' },
    1,
    1,
  ],
  [
    'fs takes only the path',
    () => C.fs.listDir({ path: '/p', depth: 2 } as never),
    'fs_list_dir',
    { path: '/p' },
    [],
    [],
  ],
  [
    'swaggerSpec sends only the table',
    () => C.dravin.swaggerSpec('users'),
    'dravin_swagger_spec',
    { tableName: 'users' },
    1,
    1,
  ],
  [
    'grpc invoke_unary renames',
    () =>
      C.grpc.invoke_unary({
        connection_id: 'c',
        method: 'm',
        request_json: { a: 1 },
        metadata: [['k', 'v']],
        deadline_ms: 500,
      }),
    'grpc_invoke_unary',
    {
      connectionId: 'c',
      method: 'm',
      requestJson: { a: 1 },
      metadata: [['k', 'v']],
      deadlineMs: 500,
    },
    1,
    1,
  ],
  [
    'mcp start picks its four members',
    () =>
      C.mcpInspector.start({
        bundleDir: '/b',
        bundleName: 'n',
        dbPassword: 'p',
        role: 'r',
        port: 1,
      }),
    'mcp_preview_start',
    { bundleDir: '/b', bundleName: 'n', dbPassword: 'p', role: 'r' },
    1,
    1,
  ],
  [
    'policy save',
    () => C.policyFoundation.save({ attributeSchema: { a: 1 }, other: 2 } as never),
    'policy_foundation_put',
    { attributeSchema: { a: 1 } },
    1,
    1,
  ],
  [
    'drafts list answers the list',
    () => C.drafts.list(),
    'drafts_list',
    { includeDeleted: false },
    { drafts: [{ id: 'd' }] },
    [{ id: 'd' }],
  ],
  [
    'drafts get of a missing draft',
    () => C.drafts.get('d'),
    'drafts_get',
    { draftId: 'd' },
    { error: 'not found' },
    null,
  ],
  [
    'drafts get of a draft',
    () => C.drafts.get('d'),
    'drafts_get',
    { draftId: 'd' },
    { id: 'd' },
    { id: 'd' },
  ],
  [
    'drafts delete resolves with nothing',
    () => C.drafts.delete('d'),
    'drafts_delete',
    { draftId: 'd' },
    { ok: true },
    undefined,
  ],
  [
    'listConflicts of a null result',
    () => C.drafts.listConflicts(),
    'drafts_list_conflicts',
    undefined,
    null,
    [],
  ],
  [
    'listConflicts answers the list',
    () => C.drafts.listConflicts(),
    'drafts_list_conflicts',
    undefined,
    { conflicts: [1] },
    [1],
  ],
  [
    'halvorn publish with a path sends no bytes',
    () =>
      C.halvorn.publish({
        workspaceId: 'w',
        artifactPath: '/a.zip',
        artifactZip: new Uint8Array([1]),
        name: 'n',
      }),
    'hv_publish_artifact',
    { workspaceId: 'w', artifactPath: '/a.zip', artifactZip: null, name: 'n' },
    1,
    1,
  ],
  [
    'halvorn publish with bytes sends a number list',
    () => C.halvorn.publish({ workspaceId: 'w', artifactZip: new Uint8Array([0, 255]), name: 'n' }),
    'hv_publish_artifact',
    { workspaceId: 'w', artifactPath: null, artifactZip: [0, 255], name: 'n' },
    1,
    1,
  ],
  [
    'halvorn deploy defaults envOverrides',
    () => C.halvorn.deploy({ workspaceId: 'w', projectId: 'p', artifactId: 'a', targetType: 't' }),
    'hv_deploy',
    { workspaceId: 'w', projectId: 'p', artifactId: 'a', targetType: 't', envOverrides: {} },
    1,
    1,
  ],
  [
    'openExternalUrl',
    () => C.openExternalUrl('https://x'),
    'open_external_url',
    { url: 'https://x' },
    null,
    null,
  ],
];

describe('CommandClient reshaping', () => {
  it.each(reshaping)('%s', async (_, run, cmd, sent, reply, expected) => {
    const fake = installFakeBridge({ [cmd]: reply });
    await expect(run()).resolves.toEqual(expected);
    expect(fake.calls).toEqual([sent === undefined ? { cmd } : { cmd, args: sent }]);
  });
});

describe('CommandClient failures', () => {
  it.each([
    [
      'desktopExchange with error null',
      () => C.auth.desktopExchange({ code: 'c', verifier: 'v' }),
      { error: null },
      'null',
    ],
    [
      'openSignInUrl with a text error',
      () => C.auth.openSignInUrl('https://x'),
      { error: 'refused' },
      'refused',
    ],
  ])('%s throws a plain error', async (_, run, reply, message) => {
    installFakeBridge({ auth_complete_desktop_exchange: reply, auth_open_signin_url: reply });
    const error = await run().then(
      () => undefined,
      (e: unknown) => e,
    );
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(ApiError);
    expect((error as Error).message).toBe(message);
  });

  it.each([{}, { zip_base64: 123 }, { zip_base64: 'not base64!' }, null])(
    'readArtifactZip of %j fails with a decoding error',
    async (reply) => {
      installFakeBridge({ gen_read_artifact_zip: reply });
      await expect(C.gen.readArtifactZip('/a')).rejects.toMatchObject({
        name: 'InvalidCharacterError',
      });
    },
  );

  it('halvorn publish without path or bytes fails before sending', async () => {
    const fake = installFakeBridge();
    await expect(C.halvorn.publish({ workspaceId: 'w', name: 'n' })).rejects.toBeInstanceOf(
      TypeError,
    );
    expect(fake.calls).toEqual([]);
  });

  it('halvorn health and draftArtifactsAvailable never reject', async () => {
    installFakeBridge({
      hv_health: () => Promise.reject('auth.hv_unreachable'),
      hv_draft_artifacts_available: () => Promise.reject('boom'),
    });
    await expect(C.halvorn.health()).resolves.toEqual({ ok: false });
    await expect(C.halvorn.draftArtifactsAvailable()).resolves.toBe(false);
  });

  it('the eleven dravin stubs reject without calling the shell', async () => {
    const fake = installFakeBridge();
    const stubs = [
      'listDatabases',
      'connect',
      'listTables',
      'getTableColumns',
      'previewQuery',
      'generate',
      'deploy',
      'stopServer',
      'serverStatus',
      'saveArtifact',
      'health',
    ] as const;
    for (const name of stubs) {
      const error = await C.dravin[name]().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(NotImplementedError);
      expect(error).toMatchObject({ name: 'NotImplementedError' });
      expect((error as Error).message.endsWith(`dravin.${name}`)).toBe(true);
    }
    expect(fake.calls).toEqual([]);
  });

  it.each([
    ['a shell error text', '{"code":"db.unreachable","details":{"host":"h"}}', 'db.unreachable'],
    ['an unknown command', 'command nope not found', 'internal'],
    ['a thrown error', new Error('sidecar returned error: auth.forbidden'), 'auth.forbidden'],
  ])('callCommand turns %s into an ApiError', async (_, rejection, code) => {
    installFakeBridge({ x: () => Promise.reject(rejection) });
    await expect(callCommand('x')).rejects.toMatchObject({ name: 'ApiError', code });
  });

  it('callCommand without a bridge rejects with an ApiError', async () => {
    await expect(callCommand('status_snapshot')).rejects.toMatchObject({
      code: 'internal',
      details: { context: { rawError: 'app bridge not available' } },
    });
  });
});

describe('subscribe', () => {
  const open = (extra: Record<string, unknown> = {}) =>
    installFakeBridge({ stream_open: 'sub-1', ...extra });

  const drain = async (stream: AsyncIterable<unknown>) => {
    const items: unknown[] = [];
    for await (const item of stream) items.push(item);
    return items;
  };

  it('opens the stream and hands out queued items, then done', async () => {
    const fake = open();
    const sub = await C.subscribe('grpc.server_stream', { a: 1 });
    expect(fake.calls[0]).toEqual({
      cmd: 'stream_open',
      args: { cmd: 'grpc.server_stream', payload: { a: 1 } },
    });
    expect(sub.id).toBe('sub-1');
    fake.emit('sub:sub-1', 1);
    fake.emit('sub:sub-1', { error: { code: 'x.y', details: null } });
    fake.emit('sub:sub-1', 3);
    fake.emit('sub:sub-1:end');
    expect(fake.listenerCount('sub:sub-1')).toBe(0);
    expect(fake.listenerCount('sub:sub-1:end')).toBe(0);
    await expect(drain(sub.stream)).resolves.toEqual([
      1,
      { error: { code: 'x.y', details: null } },
      3,
    ]);
  });

  it('keeps items that the shell emits right after its reply', async () => {
    const fake = installFakeBridge({
      stream_open: () => {
        setTimeout(() => {
          fake.emit('sub:sub-1', 'early');
          fake.emit('sub:sub-1:end');
        });
        return 'sub-1';
      },
    });
    const sub = await C.subscribe('m', null);
    await expect(drain(sub.stream)).resolves.toEqual(['early']);
  });

  it('a waiting reader gets the next item', async () => {
    const fake = open();
    const sub = await C.subscribe('m', null);
    const iterator = sub.stream[Symbol.asyncIterator]();
    const next = iterator.next();
    fake.emit('sub:sub-1', 'x');
    await expect(next).resolves.toEqual({ value: 'x', done: false });
  });

  it('cancel finishes a waiting reader and removes the listeners', async () => {
    const fake = open();
    const sub = await C.subscribe('m', null);
    const next = sub.stream[Symbol.asyncIterator]().next();
    await sub.cancel();
    await expect(next).resolves.toEqual({ value: undefined, done: true });
    expect(fake.calls.at(-1)).toEqual({ cmd: 'stream_cancel', args: { subId: 'sub-1' } });
    expect(fake.listenerCount('sub:sub-1')).toBe(0);
  });

  it('a failed cancel rejects with an ApiError and keeps the listeners', async () => {
    const fake = open({ stream_cancel: () => Promise.reject('no such subscription: sub-1') });
    const sub = await C.subscribe('m', null);
    await expect(sub.cancel()).rejects.toMatchObject({
      code: 'internal',
      details: { context: { rawError: 'no such subscription: sub-1' } },
    });
    expect(fake.listenerCount('sub:sub-1')).toBe(1);
    fake.emit('sub:sub-1', 'still here');
    fake.emit('sub:sub-1:end');
    await expect(drain(sub.stream)).resolves.toEqual(['still here']);
  });

  it('leaving the loop early removes the listeners and later reads end at once', async () => {
    const fake = open();
    const sub = await C.subscribe('m', null);
    fake.emit('sub:sub-1', 1);
    fake.emit('sub:sub-1', 2);
    for await (const item of sub.stream) {
      expect(item).toBe(1);
      break;
    }
    expect(fake.listenerCount('sub:sub-1')).toBe(0);
    fake.emit('sub:sub-1', 3);
    await expect(sub.stream[Symbol.asyncIterator]().next()).resolves.toMatchObject({
      done: false,
      value: 2,
    });
    await expect(sub.stream[Symbol.asyncIterator]().next()).resolves.toEqual({
      value: undefined,
      done: true,
    });
  });

  it('sendFrame and end address the subscription', async () => {
    const fake = open();
    const sub = await C.subscribe('m', null);
    await sub.sendFrame({ n: 1 });
    await sub.end();
    expect(fake.calls.slice(1)).toEqual([
      { cmd: 'stream_send_frame', args: { subId: 'sub-1', payload: { n: 1 } } },
      { cmd: 'stream_end', args: { subId: 'sub-1' } },
    ]);
  });

  it('a failed stream_open rejects with its ApiError and listens to nothing', async () => {
    const fake = installFakeBridge({
      stream_open: () => Promise.reject('sidecar returned error: grpc.unavailable'),
    });
    await expect(C.subscribe('m', null)).rejects.toMatchObject({ code: 'grpc.unavailable' });
    expect(fake.listenerCount('sub:sub-1')).toBe(0);
  });

  it('a failed listener registration cancels the stream it opened', async () => {
    const fake = open();
    const listen = fake.bridge.listen;
    fake.bridge.listen = (event, handler) =>
      event.endsWith(':end') ? Promise.reject(new Error('listen failed')) : listen(event, handler);
    await expect(C.subscribe('m', null)).rejects.toMatchObject({ name: 'ApiError' });
    expect(fake.listenerCount('sub:sub-1')).toBe(0);
    expect(fake.calls.at(-1)).toEqual({ cmd: 'stream_cancel', args: { subId: 'sub-1' } });
  });
});
