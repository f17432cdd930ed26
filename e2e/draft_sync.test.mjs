// Two app instances, each with its own data folder, signed in to the same account of the cloud
// stand-in: a draft made on one shows on the other after a sync, and edits on both open the
// conflict dialog in the wizard, where the version kept is the one chosen.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { AppSession, ORIGIN, startCloudStandin } from './harness.mjs';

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
    standin = await startCloudStandin();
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

// One device, two accounts of the stand-in: the drafts synced with the first stay its own when
// the second takes the device's sync over from the drafts page, and its sync resumes when it
// signs in again.
describe('drafts of a device that another account signs in on', () => {
  let standin;
  let s;
  const ANA = 'ana@example.test';
  const BO = 'bo@example.test';

  const save = (id) =>
    s.ok('drafts_save', {
      payload: { draft_id: id, name: id, state: { selectedDb: 'postgres' }, revision: 1, base_revision: 0, last_step: 1 },
    });
  const inCloud = async (email) => {
    const r = await fetch(`${standin.url}/_control/accounts?email=${encodeURIComponent(email)}`);
    return (await r.json()).drafts.map((d) => d.id).sort();
  };
  const switchTo = async (email) => {
    await s.ok('auth_clear_jwt');
    await s.signInByDevice(standin, email);
    await s.driver.get(`${ORIGIN}/drafts`);
  };
  const header = () => s.text('main header, main');

  before(async () => {
    standin = await startCloudStandin();
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
    standin?.proc.kill();
  });

  it('offers to start syncing as the new account, which then gets only the drafts made after', async () => {
    await save('ana-draft');
    await s.signInByDevice(standin, ANA);
    await s.driver.get(`${ORIGIN}/drafts`);
    await s.shows('main', 'Synced');
    assert.deepEqual(await inCloud(ANA), ['ana-draft']);

    await switchTo(BO);
    await s.shows('main', "This device's drafts belong to another account");
    await s.shows('main', 'Sync paused');
    await s.shot('draft-sync-1-another-account');
    await s.clickButton(`Start syncing as ${BO}`);
    await s.waitFor(async () => !(await header()).includes('Sync paused'), 'the paused badge to go');
    await s.shows('main', 'Synced');
    await save('bo-draft');
    await s.clickButton('Sync now');
    await s.waitFor(async () => (await inCloud(BO)).includes('bo-draft'), "bo's draft in bo's cloud");
    assert.deepEqual(await inCloud(BO), ['bo-draft']);
    assert.deepEqual(await inCloud(ANA), ['ana-draft']);
  });

  it('resumes the first account sync when it signs in again, without a question', async () => {
    await switchTo(ANA);
    await s.shows('main', 'Synced');
    assert.equal((await header()).includes('Start syncing as'), false);
    assert.deepEqual(await inCloud(ANA), ['ana-draft']);
    // every draft of the device stays listed, whichever account holds it
    await s.shows('[data-draft-id=bo-draft]', 'bo-draft');
  });
});
