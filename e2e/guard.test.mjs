// The wizard does what the user asked, in the real window: with a preview running, a change of
// the API type asks first, and each answer does what it says to the server, the choice and the
// output; a new connection test after a generation goes through the same guard; a mapping entry
// that the generator refuses is shown with its reason, left out of the generation and removable
// on its own.
import assert from 'node:assert/strict';
import { before, describe, it } from 'node:test';
import { suiteWithPostgres } from './databases.mjs';
import { AppSession } from './harness.mjs';
import { By, Key } from 'selenium-webdriver';
import { connectPostgres, generateRest, next } from './wizard_flow.mjs';

describe('the wizard and the changes the user makes', () => {
  const suite = suiteWithPostgres(AppSession);
  let s;
  let db;
  before(() => {
    ({ s, db } = suite);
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

  it('shows a rename of an unticked column as not generatable, generates without it and removes just it', async () => {
    await connectPostgres(s, db.params);
    await next(s);
    await s.click('input[aria-label="public.customers"]');
    const card = '[data-table="public.customers"]';
    await shows(card, /Columns to expose 6 \/ 6 selected/);
    await next(s);
    // Leaving a field closes its row, so each name is replaced without clearing (which blurs).
    const rename = async (column, name) => {
      await s.click(`button[aria-label="Edit ${column}"]`);
      const input = await s.driver.findElement(
        By.css(`input[aria-label="Public name of ${column}"]`),
      );
      await input.sendKeys(Key.END, Key.BACK_SPACE.repeat(column.length), name);
    };
    await rename('email', 'mail');
    await rename('name', 'full_name');
    await s.clickButton('Back');
    await s.click(`${card} button[role=checkbox][aria-label="email"]`);
    await shows(card, /Columns to expose 5 \/ 6 selected/);
    await next(s);
    const region = '[aria-label="Entries that cannot be generated"]';
    await shows(region, 'Rename of "email" to "mail": the column is not exposed');
    assert.doesNotMatch(await s.text(region), /full_name/);
    await s.shot('guard-3-ungeneratable-rename');
    await next(s);
    await s.click('button[role=radio][aria-label="REST"]');
    await next(s);
    await next(s);
    await s.clickButton('Generate Code');
    await shows('[data-testid=generation-result]', /universal bundle/, 60000);

    await s.click('button[title="Go to Field Mapping"]');
    await s.clickOn(
      By.css('button[aria-label^="Remove: Rename of \\"email\\""]'),
      'the Remove button',
    );
    await s.waitFor(
      () =>
        js(
          'return document.querySelector(\'[aria-label="Entries that cannot be generated"]\') === null;',
        ),
      'the entry to go',
    );
    // The other rename stays.
    assert.equal(
      await js('return document.querySelector(\'input[aria-label="Public name of name"]\').value;'),
      'full_name',
    );
  });
});
