// The real app with its real sidecar, driven through WebKitWebDriver under Xvfb.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, readdirSync, writeFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { AppSession, app, artifacts } from './harness.mjs';

describe('the app window', () => {
  let s;
  before(async () => {
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
  });

  it('loads the page from the app scheme under the policy header, with nothing blocked', async () => {
    // The start page opens the wizard when there is no draft yet.
    await s.waitFor(
      async () => (await s.driver.getCurrentUrl()) === 'app://localhost/dravin',
      'the start page to open the wizard',
    );
    assert.equal(await s.driver.getTitle(), 'Velquor API Dravin');
    // Every script and style sheet the page names must have run or applied.
    const page = await s.driver.executeScript(`
      return fetch('/index.html').then(async (r) => ({
        csp: r.headers.get('content-security-policy'),
        type: r.headers.get('content-type'),
        inlineRan: typeof window.MonacoEnvironment === 'object',
        rendered: document.getElementById('root').childElementCount > 0,
        sheets: [...document.styleSheets].map((sh) => sh.cssRules.length),
        path: location.pathname,
      }));`);
    assert.ok(page.inlineRan, 'the hashed inline script ran');
    assert.ok(page.rendered, 'the module script rendered the web UI');
    assert.ok(page.sheets.length > 0 && page.sheets.every((n) => n > 0), 'the style sheet applied');
    assert.equal(page.path, '/dravin');
    assert.match(page.type, /^text\/html/);
    const scriptSrc = page.csp.split('; ').find((d) => d.startsWith('script-src '));
    assert.match(scriptSrc, /^script-src 'self' 'unsafe-eval'( 'sha256-[A-Za-z0-9+/]+=*')+$/);
    assert.ok(page.csp.includes("style-src 'self' 'unsafe-inline'"));
  });

  it('blocks an inline script whose hash is not listed', async () => {
    const seen = await s.driver.executeScript(`
      return new Promise((done) => {
        document.addEventListener('securitypolicyviolation',
          (e) => done({ ran: window.__unhashed === 1, directive: e.effectiveDirective }), { once: true });
        const el = document.createElement('script');
        el.textContent = 'window.__unhashed = 1;';
        document.body.appendChild(el);
      });`);
    assert.deepEqual(seen, { ran: false, directive: 'script-src-elem' });
  });

  it('answers framework commands within the allow-list and refuses the others', async () => {
    assert.deepEqual(await s.invoke('plugin:app|name'), {
      ok: true,
      value: 'Velquor API Dravin',
    });
    assert.deepEqual(await s.invoke('plugin:app|version'), {
      ok: true,
      value: '0.1.1',
    });
    for (const cmd of [
      'plugin:window|set_title',
      'plugin:deep-link|get_current',
      'plugin:log|log',
    ]) {
      assert.deepEqual(await s.invoke(cmd, { title: 'x' }), {
        ok: false,
        error: `Command ${cmd} not allowed by ACL`,
      });
    }
    assert.deepEqual(await s.invoke('Ping'), {
      ok: false,
      error: 'unknown command Ping',
    });
  });

  it('refuses a message that does not carry the page bridge key', async () => {
    const reply = await s.driver.executeScript(`
      return window.webkit.messageHandlers.__app_invoke__
        .postMessage(JSON.stringify({ cmd: 'ping', args: {} })).then(JSON.parse);`);
    assert.deepEqual(reply, {
      ok: false,
      value: 'Command ping not allowed by ACL',
    });
  });

  it('reaches the sidecar with ping and back', async () => {
    const r = await s.invoke('ping', { message: 'hello' });
    assert.equal(r.ok, true);
    assert.equal(typeof r.value, 'string');
    assert.ok(JSON.parse(r.value) !== undefined && r.value.includes('hello'));
    assert.deepEqual(await s.invoke('ping', { message: 5 }), {
      ok: false,
      error: 'command ping: argument `message` must be a string, found an integer',
    });
  });

  it('delivers events to listeners once listen has resolved', async () => {
    const got = await s.driver.executeScript(`
      return new Promise(async (done) => {
        await window.__APP_BRIDGE__.listen('e2e-event', (p) => done(p));
        await window.__APP_BRIDGE__.invoke('plugin:event|emit', { event: 'e2e-event', payload: { n: 1 } });
      });`);
    assert.deepEqual(got, { n: 1 });
  });

  it('hands a deep link given to a second instance to the first', async () => {
    assert.deepEqual(await s.invoke('deep_link_consume_pending'), {
      ok: true,
      value: null,
    });
    const link =
      'velquor://run?downloadUrl=http%3A%2F%2Flocalhost%3A8123%2Fb.zip&generationId=gen-42&type=rest';
    const code = await new Promise((done) => {
      const second = spawn(app, [link], { env: s.env, stdio: 'ignore' });
      second.on('exit', (c) => done(c));
    });
    assert.equal(code, 0);
    // The first instance's import dialog takes the parked request and asks about it.
    const dialog = await s.waitFor(
      () =>
        s.driver.executeScript(
          `return document.querySelector('[role=dialog]')?.textContent ?? null`,
        ),
      'the import dialog',
    );
    assert.match(dialog, /Downloads from:localhost:8123/);
    assert.match(dialog, /http:\/\/localhost:8123\/b\.zip/);
    assert.match(dialog, /Generation:\s*gen-42/);
    assert.match(dialog, /API type:\s*rest/);
    assert.deepEqual(await s.invoke('deep_link_consume_pending'), {
      ok: true,
      value: null,
    });
    await s.driver.executeScript(
      `[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent === 'Cancel').click()`,
    );
    await s.waitFor(
      async () =>
        (await s.driver.executeScript(`return document.querySelector('[role=dialog]')`)) === null,
      'the dialog to close',
    );
  });

  it('opens 1280x800 and does not shrink below 800x600', async () => {
    const win = s.driver.manage().window();
    const rect = await win.getRect();
    assert.deepEqual([rect.width, rect.height], [1280, 800]);
    await win.setRect({ width: 500, height: 400 });
    const small = await win.getRect();
    assert.deepEqual([small.width, small.height], [800, 600]);
    await win.setRect({ width: 1280, height: 800 });
  });

  it('keeps the window on the app: top-level navigations off it send no request, frames load', async () => {
    const start = await s.driver.getCurrentUrl();
    const seen = [];
    const frame =
      '<a id="link" href="/from-link" target="_top">link</a> ' +
      `<a id="script" href="#" onclick="top.location = '/from-script'; return false">script</a>`;
    const server = createServer((req, res) => {
      seen.push(`${req.method} ${req.url}`);
      res.setHeader('content-type', 'text/html');
      res.end(req.url.startsWith('/frame') ? frame : '<title>elsewhere</title>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${server.address().port}`;
    const addFrame = async (path) => {
      await s.driver.executeScript(
        `const f = document.createElement('iframe');
         f.src = arguments[0];
         f.style.cssText = 'position:fixed;top:0;left:0;width:400px;height:100px;z-index:9999';
         document.body.append(f);`,
        `${base}${path}`,
      );
      await s.waitFor(async () => seen.includes(`GET ${path}`), `the frame ${path}`);
    };
    try {
      // The same one-time address twice: each goes to the browser, neither reaches the site.
      const once = `${base}/once?token=t`;
      for (const n of [1, 2]) {
        await s.driver.executeScript('location.href = arguments[0];', once);
        await s.waitFor(async () => s.opened().length === n, `browser opening ${n}`);
      }
      assert.deepEqual(s.opened(), [once, once]);

      await s.driver.executeScript(
        `const f = document.createElement('form');
         f.method = 'post';
         f.action = arguments[0];
         f.innerHTML = '<input name="secret" value="body">';
         document.body.append(f);
         f.submit();
         f.remove();`,
        `${base}/post`,
      );

      // Clicks in a loopback frame that take the top frame along.
      for (const id of ['script', 'link']) {
        await addFrame(`/frame?${id}`);
        await s.driver.switchTo().frame(await s.driver.findElement({ css: 'iframe' }));
        await s.driver.findElement({ id }).click();
        await s.driver.switchTo().defaultContent();
        await s.waitFor(
          async () => s.opened().includes(`${base}/from-${id}`),
          `opening from ${id}`,
        );
        await s.driver.executeScript('document.querySelector("iframe").remove();');
      }
      // A frame still loads at an address the top frame was refused.
      await addFrame('/once?token=t');
      await s.driver.executeScript('document.querySelector("iframe").remove();');

      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(seen, ['GET /frame?script', 'GET /frame?link', 'GET /once?token=t']);
      assert.equal(s.opened().length, 4);
      assert.equal(await s.driver.getCurrentUrl(), start);
      assert.deepEqual(await s.invoke('plugin:app|name'), {
        ok: true,
        value: 'Velquor API Dravin',
      });
    } finally {
      server.close();
    }
  });

  it('fetches for the page through the shell, within the http and https scope', async () => {
    const server = createServer((req, res) => {
      let body = '';
      req.on('data', (d) => (body += d));
      req.on('end', () => {
        if (req.url === '/moved') {
          res.writeHead(302, { location: '/final' });
          res.end();
          return;
        }
        res.setHeader('x-seen', req.headers['x-probe'] ?? '');
        res.end(JSON.stringify({ method: req.method, path: req.url, body }));
      });
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${server.address().port}`;
    const fetchVia = (url, init) =>
      s.driver.executeScript(
        `return (async () => {
           const b = window.__APP_BRIDGE__;
           try {
             const rid = await b.invoke('plugin:http|fetch', { url: arguments[0], ...arguments[1] });
             const head = await b.invoke('plugin:http|fetch_send', { rid });
             const bytes = await b.invoke('plugin:http|fetch_read_body', { rid });
             return { head, body: JSON.parse(new TextDecoder().decode(new Uint8Array(bytes))) };
           } catch (error) {
             return { error };
           }
         })();`,
        url,
        init,
      );
    try {
      const posted = await fetchVia(`${base}/graphql`, {
        method: 'POST',
        headers: [['x-probe', 'yes']],
        body: '{"query":"{a}"}',
      });
      assert.equal(posted.head.status, 200);
      assert.deepEqual(
        posted.head.headers.find(([k]) => k === 'x-seen'),
        ['x-seen', 'yes'],
      );
      assert.deepEqual(posted.body, {
        method: 'POST',
        path: '/graphql',
        body: '{"query":"{a}"}',
      });
      const moved = await fetchVia(`${base}/moved`, {});
      assert.equal(moved.head.url, `${base}/final`);
      assert.deepEqual(moved.body, { method: 'GET', path: '/final', body: '' });
      assert.deepEqual(await fetchVia('file:///etc/passwd', {}), {
        error: 'url not allowed on the configured scope: file:///etc/passwd',
      });
    } finally {
      server.close();
    }
  });

  it('gives every loaded document of the app a working bridge', async () => {
    const name = { ok: true, value: 'Velquor API Dravin' };
    const settle = async (path) => {
      await s.waitFor(
        async () =>
          s.driver.executeScript(
            'return location.pathname === arguments[0] && !!window.__APP_BRIDGE__ && document.readyState === "complete"',
            path,
          ),
        `the document at ${path}`,
      );
    };
    await s.driver.executeScript('location.href = "/servers";');
    await settle('/servers');
    await s.driver.navigate().refresh();
    await settle('/servers');
    assert.deepEqual(await s.invoke('plugin:app|name'), name);
    await s.driver.executeScript('location.href = "/drafts";');
    await settle('/drafts');
    assert.deepEqual(await s.invoke('plugin:app|name'), name);
    await s.driver.navigate().back();
    await settle('/servers');
    assert.deepEqual(await s.invoke('plugin:app|name'), name);
  });

  it('saves downloads under a safe name without overwriting', async () => {
    const save = `
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob([arguments[0]], { type: 'application/json' }));
      a.download = '../../etc/report.json';
      document.body.appendChild(a);
      a.click();
      a.remove();`;
    await s.driver.executeScript(save, '{"n":1}');
    await s.waitFor(
      async () => existsSync(join(s.dirs.downloads, 'report.json')),
      'the first download',
    );
    await s.driver.executeScript(save, '{"n":2}');
    const second = join(s.dirs.downloads, 'report (1).json');
    await s.waitFor(
      async () => existsSync(second) && readFileSync(second, 'utf8') === '{"n":2}',
      'the second download',
    );
    assert.equal(readFileSync(join(s.dirs.downloads, 'report.json'), 'utf8'), '{"n":1}');
    assert.deepEqual(readdirSync(s.dirs.downloads).sort(), ['report (1).json', 'report.json']);
  });

  it('saves a screenshot of the window', async () => {
    mkdirSync(artifacts, { recursive: true });
    const png = Buffer.from(await s.driver.takeScreenshot(), 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    writeFileSync(join(artifacts, 'window.png'), png);
  });
});

describe('the first launch', () => {
  const link =
    'velquor://run?downloadUrl=http%3A%2F%2Flocalhost%3A8123%2Fc.zip&generationId=first-1&type=grpc';
  let s;
  before(async () => {
    s = await AppSession.start({ args: [link] });
  });
  after(async () => {
    await s?.stop();
  });

  it('offers a link from its own command line in the import dialog once the layout is up', async () => {
    const dialog = await s.waitFor(
      () =>
        s.driver.executeScript(
          `return document.querySelector('[role=dialog]')?.textContent ?? null`,
        ),
      'the import dialog',
    );
    assert.match(dialog, /Import this API from the cloud\?/);
    assert.match(dialog, /Downloads from:localhost:8123/);
    assert.match(dialog, /Generation:\s*first-1/);
    assert.match(dialog, /API type:\s*grpc/);
    // The dialog took the link: the shell holds none any more.
    assert.deepEqual(await s.invoke('deep_link_consume_pending'), { ok: true, value: null });
  });

  it('ends with status 101 and the setup error when the resource directory is missing', async () => {
    const runtime = join(s.dirs.home, 'other-run');
    mkdirSync(runtime, { mode: 0o700 });
    const env = {
      ...s.env,
      XDG_RUNTIME_DIR: runtime,
      VELQUOR_RESOURCE_DIR: '/nonexistent/res',
    };
    const result = await new Promise((done) => {
      const p = spawn(app, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
      let err = '';
      p.stderr.on('data', (d) => (err += d));
      p.on('exit', (code) => done({ code, err }));
    });
    assert.equal(result.code, 101);
    assert.match(
      result.err,
      /Failed to setup app: error encountered during setup hook: resource directory \/nonexistent\/res does not exist/,
    );
  });
});
