// The test database servers (sidecar/tests/servers.py) for node suites, on loopback.
import { spawn } from 'node:child_process';
import { after, before } from 'node:test';
import { createInterface } from 'node:readline';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');

// Resolves with {params, stop} once the servers accept connections; `args` name them
// (see sidecar/tests/serve_databases.py), none means plaintext PostgreSQL.
export async function startDatabases(args = []) {
  const proc = spawn('/usr/bin/python3', ['-m', 'sidecar.tests.serve_databases', ...args], {
    cwd: repo,
    env: { ...process.env, PYTHONPATH: repo },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((ok) => proc.once('exit', ok));
  const first = await new Promise((ok, fail) => {
    createInterface({ input: proc.stdout }).once('line', ok);
    exited.then(() => fail(new Error('the test databases did not start')));
  });
  return {
    params: JSON.parse(first),
    stop: async () => {
      proc.stdin.end();
      await exited;
    },
  };
}

export const startPostgres = () => startDatabases();

// For a suite: the TLS PostgreSQL test server (so that the wizard asks for no insecure-connection
// acknowledgement) and an app session of `Session`, started before its tests and stopped after;
// the object given holds them as `db` and `s` once they run.
export function suiteWithPostgres(Session) {
  const suite = {};
  before(async () => {
    const started = await startDatabases(['postgres:tls']);
    suite.db = { params: started.params.postgres, stop: started.stop };
    suite.s = await Session.start();
  });
  after(async () => {
    await suite.s?.stop();
    await suite.db?.stop();
  });
  return suite;
}
