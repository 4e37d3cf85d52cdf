// Request bodies refused for memory, through the router: the browser gets the
// service's 503 and its text every time (nginx sends a whole body before it
// reads, so an answer given before the body is taken in broke its pipe and
// came out as nginx's own 502), and small calls still get through.
//
// Needs the binaries built (VORN_BUILD_DIR, default build/). Run:
// node --test tests/e2e/stack/body-pool.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startStack } from '../support/stack.mjs';

const POOL = 8 * 1024 * 1024;
let stack;

before(async () => {
  // 8 MiB for all bodies, 1 MiB of uploads per user.
  stack = await startStack({
    env: { VORN_REQUEST_BODY_MEMORY_BYTES: String(POOL), VORN_REQUEST_BODY_USER_BYTES: String(1024 * 1024) },
  });
});

after(async () => {
  await stack?.stop();
});

const call = (body) => fetch(stack.base + '/vorn_assistance/ui/rpc', {
  method: 'POST',
  headers: { Authorization: stack.basic('alice'), 'Content-Type': 'application/json' },
  body,
});

test('a body above the pool or above the user\'s share is answered 503 "Server busy", each time', async () => {
  const upload = (size) => JSON.stringify({
    jsonrpc: '2.0', id: 1, method: 'attachment.upload',
    params: { filename: 'a.bin', mime_type: 'application/octet-stream', data: 'A'.repeat(size) },
  });
  const cases = [['above the pool', upload(POOL + 1024)], ['above her share', upload(2 * 1024 * 1024)]];
  for (const [name, body] of cases) {
    for (let i = 0; i < 12; i++) {
      const res = await call(body);
      assert.equal(res.status, 503, `${name}, try ${i + 1}`);
      assert.equal(await res.text(), 'Server busy', `${name}, try ${i + 1}`);
    }
  }
  const ping = await call(JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'system.ping', params: {} }));
  assert.equal(ping.status, 200);
  assert.ok((await ping.json()).result, 'system.ping answers');
  assert.match(stack.output(), /Request body refused: memory for bodies is taken reason=pool/);
});
