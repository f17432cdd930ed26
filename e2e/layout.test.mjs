// The web UI's layout and routes in the real window, with the real shell and sidecar.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { AppSession, artifacts } from './harness.mjs';

const ORIGIN = 'app://localhost';
const WIZARD = 'Generate APIs from your local databases — offline, air-gapped.';

// Every route with the line its page shows (a page not built yet says so).
const ROUTES = [
  ['/dravin?draftId=d1', WIZARD],
  ['/drafts', "No drafts yet — click 'New draft' to begin."],
  ['/drafts/trash', 'Trash is empty.'],
  ['/dashboard', WIZARD],
  ['/history', 'No generations yet'],
  ['/history/gen-1', 'Generation not found'],
  ['/servers', 'Running Servers'],
  ['/grpc-tester', 'Not connected.'],
  ['/graphql-tester', 'Connect'],
  ['/docs/rest/users', 'REST API Documentation — users'],
  ['/docs/soap/users', 'SOAP Service Documentation — users'],
  ['/docs/graphql/users', 'GraphQL Documentation — users'],
  ['/docs/grpc/users', 'gRPC / Proto Documentation — users'],
  ['/docs/mcp/rls', 'MCP — Connect to DB as role'],
  ['/docs/mcp/users', 'MCP Bundle Documentation — users'],
  ['/cloud-pickup/gen-1', 'Cloud Import'],
  [
    '/cloud-pickup/gen-1/run',
    'No bundle data found for gen-1. Open this page from the cloud-pickup landing.',
  ],
];

describe('the web UI layout', () => {
  let s;
  before(async () => {
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
  });

  // innerText follows the rendering; WebDriver's own text reading skips truncated spans.
  const text = (css) =>
    s.driver.executeScript('return document.querySelector(arguments[0])?.innerText ?? "";', css);
  const mainShows = (line) =>
    s.waitFor(async () => (await text('main')).includes(line), `main to show "${line}"`);
  const activeItems = () =>
    s.driver.executeScript(
      `return [...document.querySelectorAll('nav a[aria-current=page]')].map((a) => a.textContent);`,
    );

  it('renders header, sidebar and footer around the page the start page opens', async () => {
    // Without drafts the start page opens the wizard, in place of its own history entry.
    await mainShows(WIZARD);
    assert.equal(await s.driver.getCurrentUrl(), `${ORIGIN}/dravin`);
    assert.equal(await s.driver.executeScript('return history.length;'), 1);
    assert.match(await text('header'), /Velquor\s*\/\s*API Dravin/);
    const items = await s.driver.executeScript(
      `return [...document.querySelectorAll('nav a')].map((a) => [a.textContent, a.getAttribute('href')]);`,
    );
    assert.deepEqual(items, [
      ['Dravin', '/dravin'],
      ['Drafts', '/drafts'],
      ['Servers', '/servers'],
      ['History', '/history'],
    ]);
    assert.match(await text('footer'), /Terms & Conditions\s*·/);
    // Let two frames be painted: the first answer can come before the first paint.
    await s.driver.executeAsyncScript(
      'const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));',
    );
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(
      join(artifacts, 'start-page.png'),
      Buffer.from(await s.driver.takeScreenshot(), 'base64'),
    );
  });

  it('shows every route inside the layout, loaded directly at its path', async () => {
    for (const [path, line] of ROUTES) {
      await s.driver.get(ORIGIN + path);
      await mainShows(line);
      assert.equal(await s.driver.getCurrentUrl(), ORIGIN + path);
      assert.ok(await s.driver.findElement(By.css('header')).isDisplayed(), `${path}: header`);
      assert.ok(await s.driver.findElement(By.css('footer')).isDisplayed(), `${path}: footer`);
      const logged = await s.driver.executeScript('return window.__velquor_recent_errors;');
      // A pickup page opened without its import finds no manifest, and says so on the console.
      const unexpected = logged.filter(
        (line) => !line.includes('dravin.readPickupManifest failed:'),
      );
      assert.deepEqual(unexpected, [], `${path}: console errors or warnings`);
    }
  });

  it('keeps "/drafts" across a reload', async () => {
    await s.driver.get(`${ORIGIN}/servers`);
    await mainShows('Running Servers');
    await s.driver.findElement(By.linkText('Drafts')).click();
    await mainShows('Your drafts');
    assert.deepEqual(await activeItems(), ['Drafts']);
    await s.driver.navigate().refresh();
    await mainShows('Your drafts');
    assert.equal(await s.driver.getCurrentUrl(), `${ORIGIN}/drafts`);
    assert.deepEqual(await activeItems(), ['Drafts']);
  });

  it('opens the terms page in the browser, and shows a failed open as a catalogued toast', async () => {
    await s.driver.get(`${ORIGIN}/drafts`);
    await mainShows('Your drafts');
    rmSync(s.dirs.opened, { force: true });
    const termsLink = () => s.driver.findElement(By.css('footer a'));
    const termsUrl = await (await termsLink()).getAttribute('href');
    await (await termsLink()).click();
    await s.waitFor(async () => s.opened().length > 0, 'the browser opener');
    assert.deepEqual(s.opened(), [termsUrl]);
    assert.equal(await s.driver.getCurrentUrl(), `${ORIGIN}/drafts`);

    // An opener that cannot be started: a symbolic link to itself ends the PATH search.
    const opener = join(s.dirs.bin, 'xdg-open');
    const standIn = readFileSync(opener);
    rmSync(opener);
    symlinkSync('xdg-open', opener);
    try {
      await (await termsLink()).click();
      const shown = await s.waitFor(async () => text('[data-sonner-toast]'), 'the error toast');
      assert.match(shown, /Couldn't open Terms & Conditions/);
      assert.match(shown, /An unexpected error occurred\. If it persists, contact support\./);
      const report = By.xpath("//*[@data-sonner-toast]//button[normalize-space()='Report']");
      // The toast slides in; the button takes clicks once it has arrived.
      await s.waitFor(async () => {
        await s.driver.findElement(report).click();
        return true;
      }, 'the Report button');
      const dialog = await s.waitFor(async () => text('[role=dialog]'), 'the report dialog');
      assert.match(dialog, /Report this error[\s\S]*code: internal/);
    } finally {
      rmSync(opener);
      writeFileSync(opener, standIn, { mode: 0o755 });
    }
  });
});
