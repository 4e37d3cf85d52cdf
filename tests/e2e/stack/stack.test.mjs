// The whole local stack (scripts/run): backend, service and nginx router,
// reached through the router with basic authentication.
//
// Needs the binaries built (VORN_BUILD_DIR, default build/) and Debian's
// chromium. Run: node --test tests/e2e/stack/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';
import { CHROMIUM, startStack } from '../support/stack.mjs';

let stack, base, creds;

function basic(user) {
  return stack.basic(user);
}

function rpc(path, method, params, headers = {}) {
  return stack.post(path, method, params, headers);
}

before(async () => {
  stack = await startStack();
  ({ base, creds } = stack);
});

after(async () => {
  await stack?.stop();
});

test('a request without credentials gets 401', async () => {
  for (const path of ['/vorn_assistance/ui/', '/vorn_assistance/ui/rpc', '/vorn_assistance/rpc/rpc']) {
    const res = await fetch(base + path);
    assert.equal(res.status, 401, path);
  }
  const wrong = await fetch(base + '/vorn_assistance/ui/', { headers: { Authorization: 'Basic ' + Buffer.from('alice:nope').toString('base64') } });
  assert.equal(wrong.status, 401);
});

test('/ redirects to the chat page', async () => {
  const res = await fetch(base + '/', { headers: { Authorization: basic('alice') }, redirect: 'manual' });
  assert.equal(res.status, 302);
  assert.match(res.headers.get('location'), /\/vorn_assistance\/ui\/$/);
});

test('a client-sent X-Vorn-User is ignored (backend rpc-path)', async () => {
  const r = await rpc('/vorn_assistance/rpc/rpc', 'user.me', {}, { Authorization: basic('alice'), 'X-Vorn-User': 'bob' });
  assert.equal(r.status, 200);
  assert.equal(r.body.result.authenticated, true);
  assert.equal(r.body.result.user.name, 'alice');
});

test('a client-sent X-Vorn-User is ignored (service /rpc)', async () => {
  const r = await rpc('/vorn_assistance/ui/rpc', 'user.me', {}, {
    Authorization: basic('bob'), 'X-Vorn-User': 'alice', 'X-Vorn-Claims': 'admin', 'X-Proxy-Auth-Method': 'none',
  });
  assert.equal(r.status, 200, String(r.body));
  assert.equal(r.body.result.user.name, 'bob');
});

test('cross-site state-changing requests are refused', async () => {
  const r = await rpc('/vorn_assistance/rpc/rpc', 'system.ping', {}, {
    Authorization: basic('alice'), Origin: 'http://evil.example',
  });
  assert.equal(r.status, 403);
  const s = await rpc('/vorn_assistance/rpc/rpc', 'system.ping', {}, {
    Authorization: basic('alice'), 'Sec-Fetch-Site': 'cross-site',
  });
  assert.equal(s.status, 403);
});

test('the browser signs in, loads the chat page, and gets message.created on its WebSocket', async () => {
  const browser = await chromium.launch({ executablePath: CHROMIUM, args: ['--no-sandbox'] });
  try {
    const context = await browser.newContext({ httpCredentials: { username: 'alice', password: creds.alice } });
    const page = await context.newPage();
    const res = await page.goto(base + '/vorn_assistance/ui/');
    assert.equal(res.status(), 200);
    assert.match(await page.content(), /<html/i);

    const outcome = await page.evaluate(async () => {
      const call = async (method, params) => {
        const r = await fetch('/vorn_assistance/ui/rpc', {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
        });
        const body = await r.json();
        if (body.error) throw new Error(body.error.message);
        return body.result;
      };
      const me = await call('user.me', {});
      const ws = new WebSocket(`ws://${location.host}/vorn_assistance/ui/ws/user/${me.user.id}`);
      await new Promise((ok, fail) => {
        ws.onopen = ok;
        ws.onerror = () => fail(new Error('WebSocket failed'));
        setTimeout(() => fail(new Error('WebSocket open timed out')), 10000);
      });
      const created = new Promise((ok, fail) => {
        ws.onmessage = (m) => {
          const ev = JSON.parse(m.data);
          if (ev.type === 'message.created') ok(ev);
        };
        setTimeout(() => fail(new Error('no message.created')), 10000);
      });
      const workspaces = await call('workspace.list', {});
      const channels = await call('channel.list', { workspace_id: workspaces[0].id, member_of: me.user.id });
      const general = channels.find((c) => c.name === 'general');
      const sent = await call('message.send', { channel_id: general.id, user_id: me.user.id, content: 'hello from the stack test' });
      const ev = await created;
      ws.close();
      return { me, sent, ev };
    });
    assert.equal(outcome.me.authenticated, true);
    assert.equal(outcome.me.user.name, 'alice');
    assert.equal(outcome.ev.message.id, outcome.sent.id);
    assert.equal(outcome.ev.message.content, 'hello from the stack test');
    assert.ok(outcome.ev.seq >= 1);
  } finally {
    await browser.close();
  }
});
