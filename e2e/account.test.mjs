// The terms gate and signing in, in the real window (against the cloud stand-in).
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, afterEach, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import { AppSession, app, startStandin } from './harness.mjs';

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

// The paths follow one another in one app session: a device-code sign-in, its session revoked
// at the cloud, a browser sign-in from the view that tells of it, a pasted token of another
// account over that one, a browser sign-in of a third account over that, and its session
// revoked.
describe('signing in from the account menu', () => {
  let standin;
  let s;

  before(async () => {
    standin = await startStandin();
    // The cloud web app is configured at run time, as a user does: the page is built with
    // the production address and must take the sidecar's.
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
  // A click on the trigger while the last menu is still closing would toggle it shut again.
  const openMenu = async () => {
    await s.waitFor(
      () => s.driver.executeScript(`return document.querySelector('[role=menu]') === null`),
      'the last menu to go',
    );
    await (await s.driver.findElement(By.css('[aria-label="Account menu"]'))).click();
  };
  const signInView = '[aria-label="Sign in"]';
  const menuShows = async (email) => {
    await s.waitFor(
      () =>
        s.driver.executeScript(`return document.querySelector(arguments[0]) === null`, signInView),
      'the sign-in view to close',
    );
    await openMenu();
    await s.shows('[role=menu]', email);
  };
  const closeMenu = () => s.driver.actions().sendKeys(Key.ESCAPE).perform();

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
    await menuShows('device@example.test');
    await closeMenu();
  });

  // The cloud revokes the account's sessions; a reload runs the page's refresh, which ends the
  // session here and says why.
  const revokeAndReload = async (email) => {
    await standin.control('sessions/revoke', { email });
    await s.driver.navigate().refresh();
    await s.shows(signInView, 'Session was revoked — Sign in again.');
    assert.equal((await s.ok('status_snapshot')).auth.session_state, 'not_signed_in');
  };

  const signInViewShown = () =>
    s.driver.executeScript(`return document.querySelector(arguments[0]) !== null`, signInView);

  it('signs out at the next refresh once the cloud revoked the session, and says why once', async () => {
    await revokeAndReload('device@example.test');
    await (await s.driver.findElement(By.css('[aria-label="Close sign-in"]'))).click();
    await s.driver.navigate().refresh();
    await s.waitFor(
      () => s.driver.executeScript(`return document.querySelector('header') !== null`),
      'the layout after a reload',
    );
    await s.ok('status_snapshot'); // the page's first reads are answered by now
    assert.equal(await signInViewShown(), false);
    await openMenu();
    await clickText('[role=menuitem]', 'Sign in');
  });

  // The browser: the web app's sign-in page (on the configured console), which sends it on to
  // the app's link; the link reaches the app through a second instance.
  const browserSignsIn = async (email, openedBefore) => {
    const opened = await s.waitFor(
      async () => s.opened().slice(openedBefore).find((u) => new URL(u).pathname === '/login'),
      'the sign-in page in the browser',
    );
    const page = new URL(opened);
    assert.equal(page.origin, new URL(standin.url).origin);
    assert.deepEqual([...page.searchParams.keys()], ['from', 'challenge', 'app']);
    assert.match(page.searchParams.get('challenge'), /^[A-Za-z0-9_-]{43}$/);
    const login = new URL(`/login${page.search}`, standin.url);
    login.searchParams.set('email', email);
    const answer = await fetch(login, { redirect: 'manual' });
    assert.equal(answer.status, 302);
    const link = answer.headers.get('location');
    assert.match(link, /^velquor:\/\/auth-callback\?code=/);
    const code = await new Promise((done) => {
      spawn(app, [link], { env: s.env, stdio: 'ignore' }).on('exit', done);
    });
    assert.equal(code, 0);
  };

  it('signs in through the browser even when the sign-in view was closed while waiting', async () => {
    const before = s.opened().length;
    await clickText('button', 'Sign in with browser');
    await s.waitFor(async () => s.opened().length > before, 'the browser to open');
    await (await s.driver.findElement(By.css('[aria-label="Close sign-in"]'))).click();
    await browserSignsIn('browser@example.test', before);
    await menuShows('browser@example.test');
    await closeMenu();
  });

  it('asks before a pasted token of another account replaces the session, then takes it', async () => {
    const { token } = await standin.control('tokens', { email: 'paste@example.test' });
    await openMenu();
    await clickText('[role=menuitem]', 'Switch account');
    await clickText('button', 'Use auth token');
    // Pasted as a whole, the way the clipboard hands it over: typing 700 characters through the
    // driver loses some of them.
    await s.driver.executeScript(
      `const area = document.querySelector('textarea[aria-label="Auth token"]');
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(area, arguments[0]);
       area.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertFromPaste' }));`,
      token,
    );
    await clickText('button', 'Sign in');
    await s.shows(
      signInView,
      'This token belongs to a different account (paste@example.test). Replace the session currently signed in as browser@example.test?',
    );
    await clickText('button', 'Replace session');
    await menuShows('paste@example.test');
    await closeMenu();
  });

  it('asks before a browser sign-in of another account replaces the session', async () => {
    await openMenu();
    await clickText('[role=menuitem]', 'Switch account');
    const before = s.opened().length;
    await clickText('button', 'Sign in with browser');
    await browserSignsIn('third@example.test', before);
    await s.shows(
      signInView,
      'This sign-in belongs to a different account (third@example.test). Replace the session currently signed in as paste@example.test?',
    );
    assert.equal((await s.ok('status_snapshot')).auth.email, 'paste@example.test');
    await clickText('button', 'Replace session');
    await menuShows('third@example.test');
    await closeMenu();
  });

  it('signs out a session that the cloud revoked at the next refresh as well', async () => {
    await revokeAndReload('third@example.test');
  });
});
