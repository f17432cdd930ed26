// The terms gate and sign-in in the real window.
import assert from 'node:assert/strict';
import { afterEach, describe, it } from 'node:test';
import { AppSession } from './harness.mjs';

const buttonNamed = (name) =>
  `return [...document.querySelectorAll('button')].find((b) => b.textContent === ${JSON.stringify(name)}) ?? null;`;

describe('the terms gate', () => {
  let s;
  afterEach(async () => {
    await s?.stop();
    s = undefined;
  });

  it('covers the first start until "I accept", and stays accepted after a reload', async () => {
    s = await AppSession.start({ acceptTerms: false });
    const accept = await s.waitFor(
      () => s.driver.executeScript(buttonNamed('I accept')),
      'the gate',
    );
    assert.equal(await s.driver.executeScript(`return document.querySelector('header')`), null);
    await accept.click();
    await s.waitFor(
      () => s.driver.executeScript(`return document.querySelector('header') !== null`),
      'the layout',
    );
    await s.driver.navigate().refresh();
    await s.waitFor(
      () => s.driver.executeScript(`return document.querySelector('header') !== null`),
      'the layout after a reload',
    );
    assert.equal(await s.driver.executeScript(buttonNamed('I accept')), null);
  });

  it('quits the app on "Decline & quit"', async () => {
    s = await AppSession.start({ acceptTerms: false });
    const decline = await s.waitFor(
      () => s.driver.executeScript(buttonNamed('Decline & quit')),
      'the gate',
    );
    // The app may be gone before the click is answered: only its quitting counts.
    await decline.click().catch(() => undefined);
    await s.waitFor(
      () =>
        s.driver.getTitle().then(
          () => false,
          () => true,
        ),
      'the app to quit',
    );
  });
});
