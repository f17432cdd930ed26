// Failures as the user reads them in the real window: the catalogue's words and the sidecar's
// reason, never a bare error code.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import { AppSession, ORIGIN, freePort } from './harness.mjs';

const DOTTED_CODE = /\b[a-z][a-z0-9_]*(?:\.[a-z][a-z0-9_]*)+\b/;

describe('failures in words', () => {
  let s;
  before(async () => {
    s = await AppSession.start();
  });
  after(async () => {
    await s?.stop();
  });

  it('the gRPC tester says why a server cannot be reached', async () => {
    await s.driver.get(`${ORIGIN}/grpc-tester`);
    const port = await freePort();
    const target = await s.waitFor(
      async () => (await s.driver.findElements(By.css('input[placeholder^="host:port"]')))[0],
      'the target field',
    );
    await target.sendKeys(`127.0.0.1:${port}`);
    await s.clickButton('Connect');
    const bar = await s.shows('.connection-bar', "Can't reach the gRPC server", 20000);
    assert.match(bar, new RegExp(`Nothing listens at 127\\.0\\.0\\.1:${port}: the connection was refused\\.`));
    assert.match(bar, /Turn TLS on or off to match the server\./);
    assert.doesNotMatch(bar, DOTTED_CODE);
    await s.shot('errors-1-grpc-unreachable');
  });
});
