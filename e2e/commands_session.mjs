// The real app with the recording stand-in sidecar of commands_sidecar/ in a resource folder
// of its own: the app is started through a small wrapper that names that folder.
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const realApp = process.env.VELQUOR_APP ?? join(resolve(here, '..'), 'build', 'velquor-apidravin');

// Lays out <dir>/build-resources with the stand-in, and the wrapper the harness starts.
function makeResources() {
  const dir = mkdtempSync(join(tmpdir(), 'velquor-commands-'));
  const br = join(dir, 'build-resources');
  mkdirSync(join(br, 'python', 'bin'), { recursive: true });
  symlinkSync('/usr/bin/python3', join(br, 'python', 'bin', 'python3.14'));
  symlinkSync(join(here, 'commands_sidecar'), join(br, 'sidecar'));
  const wrapper = join(dir, 'velquor-apidravin');
  writeFileSync(wrapper, `#!/bin/sh\nVELQUOR_RESOURCE_DIR='${dir}' exec '${realApp}' "$@"\n`);
  chmodSync(wrapper, 0o755);
  return { dir, wrapper, frames: join(dir, 'frames.jsonl') };
}

const resources = makeResources();
if (!existsSync(realApp)) throw new Error(`${realApp} is missing: build it first`);
process.env.VELQUOR_APP = resources.wrapper;
const { AppSession } = await import('./harness.mjs');

export class CommandsSession {
  static async start() {
    const c = new CommandsSession();
    c.s = await AppSession.start();
    // The stand-in has announced itself once the proxy port is known.
    await c.s.waitFor(async () => (await c.s.invoke('proxy_port', {})).ok, 'the sidecar handshake');
    return c;
  }

  get driver() {
    return this.s.driver;
  }

  invoke(cmd, args) {
    return this.s.invoke(cmd, args);
  }

  // Every frame the stand-in received so far, heartbeats left out.
  frames() {
    if (!existsSync(resources.frames)) return [];
    return readFileSync(resources.frames, 'utf8')
      .split('\n')
      .filter((l) => l)
      .map((l) => JSON.parse(l))
      .filter((f) => f.cmd !== 'ping');
  }

  waitFor(check, what, ms) {
    return this.s.waitFor(check, what, ms);
  }

  async stop() {
    await this.s?.stop();
    rmSync(resources.dir, { recursive: true, force: true });
  }
}
