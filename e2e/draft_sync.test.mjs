// Two app instances, each with its own data folder, signed in to the same account of the cloud
// stand-in: a draft made on one shows on the other after a sync, and edits on both open the
// conflict dialog in the wizard, where the version kept is the one chosen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { AppSession, startStandin } from './harness.mjs';

const ORIGIN = 'app://localhost';
const EMAIL = 'pair@example.test';

describe('drafts synchronised between two devices', () => {
  let standin;
  const devices = [];
  let a;
  let b;

  async function signIn(s, fingerprint) {
    const start = await s.ok('auth_device_start', { fingerprint });
    const r = await fetch(`${standin.url}/_control/devices/approve`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ user_code: start.user_code, email: EMAIL }),
    });
    assert.ok(r.ok, `approve: ${r.status}`);
    assert.equal((await s.ok('auth_device_poll', { code: start.device_code })).stored, true);
  }
  const save = (s, revision, customQuery) =>
    s.ok('drafts_save', {
      payload: {
        draft_id: 'shared-draft',
        name: 'Shared draft',
        state: { selectedDb: 'postgres', tableMode: 'query', customQuery },
        revision,
        base_revision: revision - 1,
        last_step: 1,
      },
    });
  const text = (s, css) =>
    s.driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? "";', css);

  before(async () => {
    standin = await startStandin();
    process.env.VELQUOR_CLOUD_API_URL = standin.url;
    process.env.VELQUOR_CLOUD_CONSOLE_URL = standin.url;
    process.env.DBUS_SESSION_BUS_ADDRESS = ''; // each session's token goes to its data folder
    a = await AppSession.start();
    devices.push(a);
    b = await AppSession.start();
    devices.push(b);
    await signIn(a, 'device-a');
    await signIn(b, 'device-b');
  });
  after(async () => {
    for (const s of devices) await s.stop();
    standin?.proc.kill();
  });

  it('shows a draft made on one device on the other once its drafts page has synced', async () => {
    await save(a, 1, 'select 1');
    assert.equal((await a.ok('drafts_sync_all')).ok, true);
    await b.driver.get(`${ORIGIN}/drafts`);
    await b.waitFor(
      async () => (await text(b, '[data-draft-id=shared-draft]')).includes('Shared draft'),
      'the pulled draft on the second device',
    );
    await b.waitFor(async () => (await text(b, 'main')).includes('Synced'), 'the Synced badge');
  });

  it('settles edits made on both devices in the conflict dialog, keeping the cloud version', async () => {
    await save(a, 2, 'select 2 -- device a');
    assert.equal((await a.ok('drafts_sync_all')).ok, true);
    await save(b, 2, 'select 2 -- device b');

    await b.driver.get(`${ORIGIN}/dravin?draftId=shared-draft`);
    const dialog = await b.waitFor(
      async () => (await text(b, '[role=dialog]')).includes('This draft has two versions'),
      'the conflict dialog',
      20000,
    );
    assert.ok(dialog);
    const keepCloud = By.xpath(
      "//*[@role='dialog']//div[p[normalize-space()='Cloud']]//button[normalize-space()='Keep this']",
    );
    await b.waitFor(async () => {
      await b.driver.findElement(keepCloud).click();
      return true;
    }, 'the Keep this button of the cloud version');
    await b.waitFor(async () => (await text(b, '[role=dialog]')) === '', 'the dialog to close');
    const kept = await b.ok('drafts_get', { draftId: 'shared-draft' });
    assert.equal(kept.state.customQuery, 'select 2 -- device a');
  });
});
