// Generated output stays honest in the real window: with a preview running, a change of the
// API type asks first, and each answer does what it says to the server, the choice and the
// output; a new connection test after a generation goes through the same guard.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { startDatabases } from './databases.mjs';
import { AppSession } from './harness.mjs';
import { connectPostgres, generateRest, next } from './wizard_flow.mjs';

describe('the input invalidation guard', () => {
  let s;
  let db;
  before(async () => {
    const started = await startDatabases(['postgres:tls']);
    db = { params: started.params.postgres, stop: started.stop };
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
  });

  const js = (body, ...args) => s.driver.executeScript(body, ...args);
  const shows = (css, pattern, ms) => s.shows(css, pattern, ms);
  const servers = async () => (await s.ok('servers_list', {})).servers;
  const radioChecked = (label) =>
    js(
      `return document.querySelector('button[role=radio][aria-label="${label}"]')
         ?.getAttribute('aria-checked') === 'true';`,
    );
  const dialogOpen = () => js('return document.querySelector("[role=dialog]") !== null;');
  const bannerShown = () =>
    js(`return document.body.innerText.includes('Input changed — generated output cleared.');`);

  it('keeps everything on "Cancel" and stops the server, changes the type and clears the output on "Discard & continue"', async () => {
    await connectPostgres(s, db.params);
    const id = await generateRest(s, 'customers');
    await next(s);
    await s.clickButton('Start preview server');
    await shows('[data-sonner-toast]', /Server started on port \d+/, 30000);
    const port = (await servers()).find((e) => e.generation_id === id)?.port;
    assert.equal(typeof port, 'number');

    await s.click('button[title="Go to API Type"]');
    await s.click('button[role=radio][aria-label="GraphQL"]');
    await shows('[role=dialog]', `Restart needed`);
    await shows('[role=dialog]', `running on port ${port}. Continue?`);
    await s.shot('guard-1-restart-needed');
    await s.clickButton('Cancel');
    await s.waitFor(async () => !(await dialogOpen()), 'the dialog to close');
    assert.equal(await radioChecked('REST'), true);
    assert.equal(await radioChecked('GraphQL'), false);
    assert.equal(await bannerShown(), false);
    assert.ok((await servers()).some((e) => e.generation_id === id));
    await s.click('button[title="Go to Preview"]');
    await shows('main', new RegExp(`Online\\s*:${port}`));

    await s.click('button[title="Go to API Type"]');
    await s.click('button[role=radio][aria-label="GraphQL"]');
    await shows('[role=dialog]', 'Restart needed');
    await s.clickButton('Discard & continue');
    await shows('[data-sonner-toast]', 'Server stopped', 20000);
    await s.waitFor(() => radioChecked('GraphQL'), 'GraphQL to be chosen');
    assert.equal(await radioChecked('REST'), false);
    assert.equal(await bannerShown(), true);
    assert.deepEqual(await servers(), []);
    // The output is gone: Preview cannot be reached and Generate offers a new generation.
    assert.equal(
      await js('return document.querySelector("button[data-step=\'7\']").disabled;'),
      true,
    );
    await s.click('button[title="Go to Generate"]');
    await shows('main', 'Generate GraphQL API for public.customers');
    await shows('[data-testid=wizard-next]', 'Generate Code');
    await s.shot('guard-2-discarded');
  });

  it('clears the output through the guard when the connection is tested again after a generation', async () => {
    await connectPostgres(s, db.params);
    await generateRest(s, 'customers');
    await s.click('button[title="Go to Configuration"]');
    await s.clickButton('Validate Connection');
    await shows('[data-testid=schema-count]', /discovered, 1 selected/);
    assert.equal(await bannerShown(), true);
    await next(s);
    await shows('main', /\d+ tables discovered in schema "public"/);
    assert.equal(
      await js('return document.querySelector(\'input[aria-label="public.customers"]\').checked;'),
      false,
    );
    assert.equal(
      await js('return document.querySelector("button[data-step=\'7\']").disabled;'),
      true,
    );
  });
});
