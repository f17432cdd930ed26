// Starts the real app under Xvfb through WebKitWebDriver, each on a free loopback port or
// display, in a home of its own, and drives it with selenium-webdriver.
import { execFileSync, spawn } from 'node:child_process';
import {
  chmodSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Builder, By } from 'selenium-webdriver';

export const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const app = process.env.VELQUOR_APP ?? join(repo, 'build', 'velquor-apidravin');
export const artifacts = join(repo, 'artifacts', 'e2e');
// The origin of the app's own pages.
export const ORIGIN = 'app://localhost';

export function freePort() {
  return new Promise((ok, fail) => {
    const srv = createServer();
    srv.on('error', fail);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => ok(port));
    });
  });
}

function startXvfb() {
  return new Promise((ok, fail) => {
    const proc = spawn(
      'Xvfb',
      ['-displayfd', '3', '-nolisten', 'tcp', '-screen', '0', '1600x1000x24'],
      {
        stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
      },
    );
    let out = '';
    proc.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) ok({ proc, display: `:${out.trim()}` });
    });
    proc.on('exit', (code) => fail(new Error(`Xvfb exited with ${code}`)));
  });
}

async function waitFor(check, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A home with its own runtime, data, config and download folders, and a PATH whose first
// entry holds a recording stand-in for the desktop's URL opener.
function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'velquor-e2e-'));
  const dirs = {
    home,
    runtime: join(home, 'run'),
    config: join(home, '.config'),
    data: join(home, '.local', 'share'),
    cache: join(home, '.cache'),
    downloads: join(home, 'Downloads'),
    bin: join(home, 'bin'),
    opened: join(home, 'opened.txt'),
  };
  for (const d of [dirs.runtime, dirs.config, dirs.data, dirs.cache, dirs.bin]) {
    mkdirSync(d, { recursive: true });
  }
  chmodSync(dirs.runtime, 0o700);
  writeFileSync(join(dirs.config, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${dirs.downloads}"\n`);
  const opener = join(dirs.bin, 'xdg-open');
  writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${dirs.opened}'\n`);
  chmodSync(opener, 0o755);
  return dirs;
}

// The cloud stand-in on a free loopback port: {proc, url, control}, where control(path, body)
// posts to its test-control surface and gives the answer.
export function startStandin() {
  const proc = spawn('/usr/bin/python3', ['-m', 'cloud_standin', '--port', '0'], {
    cwd: repo,
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((done, fail) => {
    proc.once('exit', (code) => fail(new Error(`the stand-in exited with ${code}`)));
    createInterface({ input: proc.stdout }).once('line', (line) => {
      const url = line.split(' on ')[1].trim();
      const control = async (path, body) => {
        const r = await fetch(`${url}/_control/${path}`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body ?? {}),
        });
        if (!r.ok) throw new Error(`${path}: ${r.status} ${await r.text()}`);
        return r.json();
      };
      done({ proc, url, control });
    });
  });
}

// The stand-in, with the app's cloud addresses pointed at it for every session started from now
// on, and no Secret Service, so that each session keeps its token in its own data folder.
export async function startCloudStandin() {
  const standin = await startStandin();
  process.env.VELQUOR_CLOUD_API_URL = standin.url;
  process.env.VELQUOR_CLOUD_CONSOLE_URL = standin.url;
  process.env.DBUS_SESSION_BUS_ADDRESS = '';
  return standin;
}

export class AppSession {
  // `args` go to the app after --automation; `dirs` of an earlier session start the app again
  // in the same home (stop that session with keepHome); `env` adds to the app's environment.
  // Unless told otherwise, the terms are accepted as a user would on first start, so that
  // every test begins inside the layout. `binary` starts another build of the app.
  static async start({ args = [], dirs, env = {}, acceptTerms = true, binary = app } = {}) {
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build it first`);
    const s = new AppSession();
    s.dirs = dirs ?? makeHome();
    s.xvfb = await startXvfb();
    s.env = {
      ...process.env,
      DISPLAY: s.xvfb.display,
      HOME: s.dirs.home,
      XDG_RUNTIME_DIR: s.dirs.runtime,
      XDG_CONFIG_HOME: s.dirs.config,
      XDG_DATA_HOME: s.dirs.data,
      XDG_CACHE_HOME: s.dirs.cache,
      PATH: `${s.dirs.bin}:${process.env.PATH}`,
      VELQUOR_LOG: 'info',
      // Loopback answers all of 127/8: the LAN forwarder listens there, never on this machine's LAN.
      VELQUOR_LAN_ADDRESS: '127.0.0.2',
      NO_AT_BRIDGE: '1',
      ...env,
    };
    delete s.env.VELQUOR_RESOURCE_DIR;
    s.port = await freePort();
    s.log = '';
    s.driverProc = spawn('WebKitWebDriver', [`--port=${s.port}`], {
      env: s.env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    s.driverProc.stdout.on('data', (d) => (s.log += d));
    s.driverProc.stderr.on('data', (d) => (s.log += d));
    const url = `http://127.0.0.1:${s.port}`;
    await waitFor(async () => (await fetch(`${url}/status`)).ok, 'WebKitWebDriver');
    s.startedAt = Date.now();
    s.driver = await new Builder()
      .usingServer(url)
      .withCapabilities({
        browserName: 'velquor-apidravin',
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
      })
      .build();
    if (acceptTerms) await s.acceptTerms();
    return s;
  }

  // Clicks "I accept" when the terms gate shows; done once the layout is up.
  acceptTerms() {
    return this.waitFor(
      () =>
        this.driver.executeScript(`
          const accept = [...document.querySelectorAll('button')]
            .find((b) => b.textContent === 'I accept');
          if (accept) accept.click();
          return !accept && document.querySelector('header') !== null;`),
      'the layout behind the terms gate',
    );
  }

  // Calls a command through the page's bridge: {ok: true, value} or {ok: false, error}.
  invoke(cmd, args) {
    return this.driver.executeScript(
      `return window.__APP_BRIDGE__.invoke(arguments[0], arguments[1]).then(
         (value) => ({ ok: true, value }), (error) => ({ ok: false, error }));`,
      cmd,
      args,
    );
  }

  // The addresses the app gave the desktop's URL opener, oldest first. The opener creates its
  // file before it writes a line: only whole lines count.
  opened() {
    if (!existsSync(this.dirs.opened)) return [];
    return readFileSync(this.dirs.opened, 'utf8').split('\n').slice(0, -1);
  }

  waitFor(check, what, ms) {
    return waitFor(check, what, ms);
  }

  // Calls a command that must succeed; gives its value.
  async ok(cmd, args) {
    const reply = await this.invoke(cmd, args);
    if (!reply.ok) throw new Error(`${cmd}: ${JSON.stringify(reply.error)}`);
    return reply.value;
  }

  // Signs in to the cloud stand-in by a device code that the stand-in approves for `email`.
  async signInByDevice(standin, email, fingerprint = 'desktop-e2e') {
    const start = await this.ok('auth_device_start', { fingerprint });
    await standin.control('devices/approve', { user_code: start.user_code, email });
    const poll = await this.ok('auth_device_poll', { code: start.device_code });
    if (poll.stored !== true) throw new Error(`device sign-in: ${JSON.stringify(poll)}`);
  }

  // Controls slide in and re-render: a click lands once the element takes it. Page bodies
  // scroll under fixed footers, so the element is brought to the middle first; cards that
  // scroll into view only then get their real size, so the click waits for the next frames,
  // when what it aims at has stopped moving.
  clickOn(locator, what) {
    return waitFor(async () => {
      const element = await this.driver.findElement(locator);
      await this.driver.executeScript(
        `arguments[0].scrollIntoView({ block: 'center' });
         return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));`,
        element,
      );
      await element.click();
      return true;
    }, what);
  }

  click(css) {
    return this.clickOn(By.css(css), css);
  }

  // An enabled button (or a link styled as one, `tag` "a") by its whole text.
  clickButton(label, tag = 'button') {
    return this.clickOn(By.xpath(`//${tag}[not(@disabled)][normalize-space()="${label}"]`), label);
  }

  // Replaces the value of an input, again until it holds: a render of the page's own value
  // between the clear and the first key brings the old text back in front of the typed one.
  type(css, value) {
    return waitFor(async () => {
      const input = await this.driver.findElement(By.css(css));
      await input.clear();
      await input.sendKeys(value);
      return (await input.getAttribute('value')) === String(value);
    }, css);
  }

  // Picks `option` in the select whose trigger is named `select`.
  async choose(select, option) {
    await this.click(`button[role=combobox][aria-label="${select}"]`);
    await this.clickOn(By.xpath(`//*[@role="option"][normalize-space()="${option}"]`), option);
  }

  // A screenshot of the window once the page has drawn, as artifacts/e2e/<name>.png.
  async shot(name) {
    await this.driver.executeScript(
      'return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));',
    );
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(
      join(artifacts, `${name}.png`),
      Buffer.from(await this.driver.takeScreenshot(), 'base64'),
    );
  }

  // An element's text as the page renders it (innerText follows the layout).
  text(css) {
    return this.driver.executeScript(
      'return document.querySelector(arguments[0])?.innerText ?? "";',
      css,
    );
  }

  // Waits until an element's text holds `pattern` (a text or a regular expression); gives it.
  shows(css, pattern, ms) {
    return waitFor(
      async () => {
        const t = await this.text(css);
        return (typeof pattern === 'string' ? t.includes(pattern) : pattern.test(t)) && t;
      },
      `${css} to show ${pattern}`,
      ms,
    );
  }

  // The page may write the clipboard but not read it: read it from the display with GTK.
  clipboard() {
    const read =
      "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk; " +
      "print(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or '', end='')";
    return execFileSync('/usr/bin/python3', ['-c', read], {
      env: { ...process.env, DISPLAY: this.xvfb.display },
    }).toString();
  }

  async stop({ keepHome = false } = {}) {
    try {
      await this.driver?.quit();
    } catch {
      // the app may already be gone
    }
    this.driverProc?.kill();
    this.xvfb?.proc.kill();
    if (keepHome) return;
    try {
      rmSync(this.dirs.home, { recursive: true, force: true, maxRetries: 5, retryDelay: 100 });
    } catch {
      // a WebKit helper may still be writing its cache
    }
  }
}
