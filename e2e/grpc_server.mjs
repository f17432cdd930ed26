// The sidecar tests' own gRPC server (every method kind, with reflection) for node suites.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { repo } from './harness.mjs';

// Resolves with {target, stop} once the server listens on loopback.
export async function startGrpcServer() {
  const code =
    'import sys\n' +
    'from sidecar.tests.grpc_test_server import EchoGrpcServer\n' +
    's = EchoGrpcServer()\nprint(s.target, flush=True)\nsys.stdin.read()\n';
  const proc = spawn('/usr/bin/python3', ['-c', code], {
    cwd: repo,
    env: { ...process.env, PYTHONPATH: repo },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const exited = new Promise((ok) => proc.once('exit', ok));
  const target = await new Promise((ok, fail) => {
    createInterface({ input: proc.stdout }).once('line', ok);
    exited.then(() => fail(new Error('the gRPC test server did not start')));
  });
  return {
    target,
    stop: async () => {
      proc.stdin.end();
      await exited;
    },
  };
}
