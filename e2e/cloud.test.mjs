// The cloud paths end to end: the real shell and sidecar against the cloud stand-in on loopback.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { AppSession, startStandin } from './harness.mjs';

// A one-file zip ("hello.txt": "hi\n"), stored without compression.
const ZIP_BASE64 =
  'UEsDBBQAAAAAAAAAIQB6em/tAwAAAAMAAAAJAAAAaGVsbG8udHh0aGkKUEsBAhQDFAAAAAAAAAAhAHp6b+0DAAAAAwAAAAkAAAAAAAAAAAAAAIABAAAAAGhlbGxvLnR4dFBLBQYAAAAAAQABADcAAAAqAAAAAAA=';

describe('cloud commands through the shell', () => {
  let standin;
  let s;
  const control = (path, body) => standin.control(path, body);

  before(async () => {
    standin = await startStandin();
    process.env.VELQUOR_CLOUD_API_URL = standin.url;
    process.env.VELQUOR_CLOUD_CONSOLE_URL = standin.url;
    process.env.DBUS_SESSION_BUS_ADDRESS = ''; // the session's tokens go to the data folder's file
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
    standin?.proc.kill();
  });

  it('signs in with a device code and reports the session', async () => {
    const start = await s.ok('auth_device_start', { fingerprint: 'desktop-e2e' });
    assert.match(start.user_code, /^[A-Z]{4}-[A-Z]{4}$/);
    assert.equal((await s.ok('auth_device_poll', { code: start.device_code })).status, 'pending');
    await control('devices/approve', { user_code: start.user_code, email: 'e2e@example.test' });
    assert.equal((await s.ok('auth_device_poll', { code: start.device_code })).stored, true);
    const snap = await s.ok('status_snapshot');
    assert.equal(snap.auth.session_state, 'active');
    assert.equal(snap.auth.email, 'e2e@example.test');
    assert.equal(await s.ok('hv_get_url'), standin.url);
    const session = await s.ok('auth_session');
    assert.equal(session.cloud_user.sub, snap.auth.sub);
    assert.deepEqual(
      (await s.ok('hv_list_workspaces')).map((w) => w.name),
      ['Personal'],
    );
    assert.equal((await s.ok('hv_health')).ok, true);
    // Synchronised under this account now: the page's own sync after a sign-in may do the same.
    const sync = await s.ok('drafts_sync_all');
    assert.equal(sync.ok, true, JSON.stringify(sync));
  });

  it('refuses a pasted token of another account until it is confirmed', async () => {
    const { token } = await control('tokens', { email: 'other@example.test' });
    const ask = await s.ok('auth_paste_token', { jwt: token });
    assert.deepEqual(ask, {
      confirm: true,
      current_email: 'e2e@example.test',
      pasted_email: 'other@example.test',
    });
    assert.equal((await s.ok('auth_paste_token', { jwt: token, replace: true })).stored, true);
    const file = readFileSync(
      join(s.dirs.data, 'velquor-apidravin', 'secrets', 'cloud-session.json'),
      'utf8',
    );
    assert.ok(file.includes(token));
    assert.ok(!s.log.includes(token), 'the token reached the log');
  });

  it('picks up a cloud generation from a run link address and publishes it', async () => {
    const generationId = '1b4e28ba-2fa1-41d2-883f-0016d3cca427';
    const offered = await control('generations', {
      generation_id: generationId,
      bundle_name: 'hello_api',
      api_type: 'rest',
      tables: ['public.hello'],
      zip_base64: ZIP_BASE64,
    });
    const picked = await s.ok('gen_pickup', {
      downloadUrl: offered.download_url,
      generationId,
      apiType: 'rest',
    });
    assert.equal(picked.bundle_name, 'hello_api');
    assert.equal(readFileSync(join(picked.pickup_dir, 'hello.txt'), 'utf8'), 'hi\n');
    const manifest = await s.ok('dravin_read_pickup_manifest', { generationId });
    assert.equal(manifest.pickup_dir, picked.pickup_dir);
    const sub = (await s.ok('auth_session')).cloud_user.sub;
    await s.ok('gen_publish', {
      generationId,
      bundleName: 'hello_api',
      apiType: 'rest',
      userSub: sub,
    });
    assert.equal((await s.ok('history_find_by_cloud_gen_id', { generationId })).published, true);
  });

  it('refuses to mix accounts in a sync, then ends the session', async () => {
    // The device's drafts were synchronised by the first account.
    const sync = await s.ok('drafts_sync_all');
    assert.equal(sync.reason, 'owner_mismatch', JSON.stringify(sync));
    assert.notEqual(sync.current_owner_sub, sync.synced_owner_sub);
    await s.ok('auth_revoke');
    await s.ok('auth_clear_jwt');
    assert.equal((await s.ok('status_snapshot')).auth.session_state, 'not_signed_in');
    assert.equal((await s.ok('drafts_sync_all')).reason, 'signed_out');
  });
});
