// Two app instances, each with its own data folder, signed in to the same account of the cloud
// stand-in: a draft made on one shows on the other after a sync, and edits on both open the
// conflict dialog in the wizard, where the version kept is the one chosen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { AppSession, ORIGIN, startStandin } from './harness.mjs';

const EMAIL = 'pair@example.test';

describe('drafts synchronised between two devices', () => {
  let standin;
  const devices = [];
  let a;
  let b;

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

  before(async () => {
    standin = await startStandin();
    process.env.VELQUOR_CLOUD_API_URL = standin.url;
    process.env.VELQUOR_CLOUD_CONSOLE_URL = standin.url;
    process.env.DBUS_SESSION_BUS_ADDRESS = ''; // each session's token goes to its data folder
    a = await AppSession.start();
    devices.push(a);
    b = await AppSession.start();
    devices.push(b);
    await a.signInByDevice(standin, EMAIL, 'device-a');
    await b.signInByDevice(standin, EMAIL, 'device-b');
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
      async () => (await b.text('[data-draft-id=shared-draft]')).includes('Shared draft'),
      'the pulled draft on the second device',
    );
    await b.waitFor(async () => (await b.text('main')).includes('Synced'), 'the Synced badge');
  });

  it('settles edits made on both devices in the conflict dialog, keeping the cloud version', async () => {
    await save(a, 2, 'select 2 -- device a');
    assert.equal((await a.ok('drafts_sync_all')).ok, true);
    await save(b, 2, 'select 2 -- device b');

    await b.driver.get(`${ORIGIN}/dravin?draftId=shared-draft`);
    const dialog = await b.waitFor(
      async () => (await b.text('[role=dialog]')).includes('This draft has two versions'),
      'the conflict dialog',
      20000,
    );
    assert.ok(dialog);
    const keepCloud = By.xpath(
      "//*[@role='dialog']//div[p[normalize-space()='Cloud']]//button[normalize-space()='Keep this']",
    );
    await b.clickOn(keepCloud, 'the Keep this button of the cloud version');
    await b.waitFor(async () => (await b.text('[role=dialog]')) === '', 'the dialog to close');
    const kept = await b.ok('drafts_get', { draftId: 'shared-draft' });
    assert.equal(kept.state.customQuery, 'select 2 -- device a');
  });
});
