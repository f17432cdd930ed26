// `cmake --install` gives an app that stands on its own: installed into a temporary prefix,
// nothing under it links or points into the checkout, and the installed program, started from
// there, connects and generates every kind of API, GraphQL with the GraphiQL files of its own
// resources.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  lstatSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  realpathSync,
  rmSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve, sep } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { startDatabases } from './databases.mjs';
import { AppSession, app, repo } from './harness.mjs';
import { connectPostgres } from './wizard_flow.mjs';

const checkout = realpathSync(repo);
const inCheckout = (path) => path === checkout || path.startsWith(checkout + sep);
const isElf = (bytes) => bytes.subarray(0, 4).toString('latin1') === '\x7fELF';
const GRAPHIQL = {
  'graphiql.min.css': 'graphiql/graphiql.min.css',
  'graphiql.min.js': 'graphiql/graphiql.min.js',
  'react.production.min.js': 'react/umd/react.production.min.js',
  'react-dom.production.min.js': 'react-dom/umd/react-dom.production.min.js',
};

// Every file and link under `root`, as paths.
function walk(root) {
  return readdirSync(root, { recursive: true }).map((rel) => join(root, rel));
}

// The environment of the sidecar that the app of `home` started.
function sidecarEnvironment(home) {
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0');
      if (!cmdline.includes('sidecar') || cmdline[cmdline.indexOf('sidecar') - 1] !== '-m')
        continue;
      const env = Object.fromEntries(
        readFileSync(`/proc/${pid}/environ`, 'latin1')
          .split('\0')
          .filter(Boolean)
          .map((kv) => [kv.slice(0, kv.indexOf('=')), kv.slice(kv.indexOf('=') + 1)]),
      );
      if (env.HOME === home) return { env, exe: cmdline[0] };
    } catch {
      // the process ended meanwhile
    }
  }
  return null;
}

describe('the installed app', () => {
  let prefix;
  let s;
  let db;
  before(async () => {
    // A prefix with a space and a character the desktop entry escapes.
    prefix = join(mkdtempSync(join(tmpdir(), 'velquor-install-')), 'opt $app');
    execFileSync('cmake', ['--install', dirname(app), '--prefix', prefix], {
      stdio: 'ignore',
    });
    const started = await startDatabases(['postgres:tls']);
    db = { params: started.params.postgres, stop: started.stop };
  });
  after(async () => {
    await s?.stop();
    await db?.stop();
    if (prefix) rmSync(dirname(prefix), { recursive: true, force: true });
  });

  it('holds no link and no path into the checkout, and its desktop entry names the installed program', () => {
    const program = join(prefix, 'bin', 'velquor-apidravin');
    const links = [];
    for (const path of walk(prefix)) {
      const stat = lstatSync(path);
      if (stat.isSymbolicLink()) {
        const target = resolve(dirname(path), readlinkSync(path));
        links.push(target);
        assert.ok(!inCheckout(target), `${path} links to ${target}`);
      } else if (stat.isFile()) {
        const bytes = readFileSync(path);
        // Debug information names the sources it was built from; nothing reads it at run time.
        if (!isElf(bytes)) assert.ok(!bytes.includes(checkout), `${path} names the checkout`);
      }
    }
    assert.ok(links.includes('/usr/bin/python3'), 'the interpreter link is missing');
    assert.ok(
      lstatSync(
        join(prefix, 'lib/velquor-apidravin/resources/build-resources/sidecar'),
      ).isDirectory(),
    );
    const entry = readFileSync(
      join(prefix, 'share/applications/velquor-apidravin.desktop'),
      'utf8',
    );
    assert.match(entry, /^MimeType=x-scheme-handler\/velquor;$/m);
    const exec = /^Exec="(.*)" %u$/m.exec(entry)?.[1].replace(/\\\\(.)/g, '$1');
    assert.equal(exec, program);
    assert.equal(
      realpathSync(program),
      join(realpathSync(prefix), 'lib/velquor-apidravin/velquor-apidravin'),
    );
    for (const [name, rel] of Object.entries(GRAPHIQL)) {
      const installed = join(
        prefix,
        'lib/velquor-apidravin/resources/build-resources/graphiql',
        name,
      );
      assert.ok(
        readFileSync(installed).equals(readFileSync(join(repo, 'web/node_modules', rel))),
        name,
      );
    }
  });

  it('starts from the prefix, connects and generates every kind, GraphQL with its own GraphiQL files', async () => {
    s = await AppSession.start({
      binary: join(prefix, 'bin', 'velquor-apidravin'),
    });
    const sidecar = await s.waitFor(async () => sidecarEnvironment(s.dirs.home), 'the sidecar');
    const resources = join(realpathSync(prefix), 'lib/velquor-apidravin/resources/build-resources');
    assert.equal(sidecar.env.PYTHONPATH, resources);
    assert.equal(sidecar.exe, join(resources, 'python/bin/python3.14'));

    await connectPostgres(s, db.params);
    for (const apiType of ['rest', 'graphql', 'grpc', 'soap', 'mcp']) {
      const gen = await s.ok('gen_generate', {
        apiType,
        tableNames: ['customers'],
        schemas: ['public'],
      });
      assert.match(gen.generation_id, /\S/, apiType);
      if (apiType !== 'graphql') continue;
      for (const [name, rel] of Object.entries(GRAPHIQL)) {
        const bundled = readFileSync(join(gen.source_path, 'generated/static/graphiql', name));
        assert.ok(bundled.equals(readFileSync(join(repo, 'web/node_modules', rel))), name);
      }
    }
  });
});
