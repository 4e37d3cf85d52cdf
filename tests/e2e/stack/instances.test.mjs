// Two instances of the service behind nginx (scripts/run --instances 2): the
// router pins each user to one instance; when that instance is killed, the
// chat page reconnects once, lands on the other, and nothing is lost
// silently: a message sent while the page was cut off shows after its
// catch-up, and the next one arrives live.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/stack/instances.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readlinkSync } from 'node:fs';
import { request } from 'node:http';
import { basename, join } from 'node:path';
import { launchChromium, startStack } from '../support/stack.mjs';
import { channelHash, newChannel, openChat, post, waitForMessage } from '../support/chat.mjs';

let stack, browser;
before(async () => {
  stack = await startStack({ statePrefix: 'vorn-instances-', instances: 2 });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await stack?.stop();
});

// Open live sockets of instance n, as its /health reports them on its own socket.
function openSockets(n) {
  return new Promise((resolve, reject) => {
    const socketPath = join(stack.state, `sockets/vorn_assistance/ui-${n}.sock`);
    const req = request({ socketPath, path: '/health', timeout: 5000 }, (res) => {
      let body = '';
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve(JSON.parse(body).active_ws_connections));
    });
    req.on('error', reject);
    req.end();
  });
}

// A send made at the moment of the kill may reach the dying instance: the
// router then sees its connection reset and does not pass a POST on (502),
// or the client's own connection breaks. Bob's outbox would send it again;
// so does this, a bounded number of times, and reports every failure and
// the stack's output if none gets through.
async function sendAgainOnFailure(send, tries = 3) {
  const failures = [];
  for (let i = 0; i < tries; i++) {
    try {
      return await send();
    } catch (error) {
      failures.push(String(error.cause ?? error).slice(0, 300));
    }
  }
  throw new Error(`${tries} sends failed:\n${failures.join('\n')}\nstack output:\n${stack.output().slice(-4000)}`);
}

test('killing the instance that holds a chat page leaves the page working after one reconnect, nothing lost', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'instances');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  // One event first, so that the page has a number to resume from.
  const before = await post(stack, 'bob', users.bob.id, channel.id, 'before');
  await waitForMessage(page, before.id);
  await page.evaluate(() => { window.firstSocket = window.state.ws; });
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(ws));
  const counts = [await openSockets(1), await openSockets(2)];
  assert.deepEqual(counts.slice().sort(), [0, 1], `alice's one socket is on one instance: ${counts}`);
  const held = counts[0] === 1 ? 1 : 2;

  // The pid file names the instance itself, never the loop that restarts it
  // (killing that would stop the whole stack).
  const pid = Number(readFileSync(join(stack.state, `run/service-${held}.pid`), 'utf8'));
  assert.equal(basename(readlinkSync(`/proc/${pid}/exe`)), 'vorn_assistance_ui');
  process.kill(pid, 'SIGKILL');
  const whileAway = await sendAgainOnFailure(() => post(stack, 'bob', users.bob.id, channel.id, 'sent while alice was cut off'));
  await page.waitForFunction(() => window.state.ws && window.state.ws !== window.firstSocket && window.state.ws.readyState === WebSocket.OPEN);
  assert.match(sockets[0].url(), /\?resume_from=\d+$/);
  await waitForMessage(page, whileAway.id);
  const live = await post(stack, 'bob', users.bob.id, channel.id, 'and live again');
  await waitForMessage(page, live.id);

  assert.equal(sockets.length, 1, 'one reconnect');
  assert.deepEqual(page.errors, []);
});
