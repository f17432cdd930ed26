// The terms gate and signing in, in the real window (against the cloud stand-in).
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { AppSession, startStandin } from './harness.mjs';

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

describe('signing in from the account menu', () => {
  let standin;
  let s;

  before(async () => {
    standin = await startStandin();
    s = await AppSession.start({
      env: {
        VELQUOR_CLOUD_API_URL: standin.url,
        VELQUOR_CLOUD_CONSOLE_URL: standin.url,
        DBUS_SESSION_BUS_ADDRESS: '', // the session's tokens go to the data folder's file
      },
    });
  });
  after(async () => {
    await s?.stop();
    standin?.proc.kill();
  });

  const clickText = (selector, name) =>
    s.waitFor(
      () =>
        s.driver.executeScript(
          `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
           if (el) el.click();
           return !!el;`,
          selector,
          name,
        ),
      name,
    );
  const openMenu = async () => {
    await (await s.driver.findElement(By.css('[aria-label="Account menu"]'))).click();
  };

  it('signs in with a device code that the cloud approves, and the menu shows the account', async () => {
    await openMenu();
    await clickText('[role=menuitem]', 'Sign in');
    await clickText('button', 'Use device code');
    const userCode = await s.waitFor(
      () =>
        s.driver.executeScript(
          `return [...document.querySelectorAll('p')].map((p) => p.textContent).find((t) => /^[A-Z]{4}-[A-Z]{4}$/.test(t)) ?? null`,
        ),
      'the user code',
    );
    await standin.control('devices/approve', { user_code: userCode, email: 'device@example.test' });
    // The view closes on the sign-in; the layout reads the account from the status snapshot.
    await s.waitFor(
      () =>
        s.driver.executeScript(`return document.querySelector('[aria-label="Sign in"]') === null`),
      'the sign-in view to close',
    );
    await openMenu();
    await s.waitFor(
      () =>
        s.driver.executeScript(
          `return document.querySelector('[role=menu]')?.textContent.includes('device@example.test')`,
        ),
      'the account in the menu',
    );
  });
});
