// The outbox across tabs and channels, against the real local stack: two
// tabs of one person share the stored items and send each only once (with
// Web Locks, and with the IndexedDB claims used where a browser has none),
// and a channel that is not open shows in the sidebar that messages of it
// wait.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { channelHash, newChannel, openChat, post, useChatStack } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-outbox-tabs-', (s, b) => { stack = s; browser = b; });

const outboxItem = (page, text) => page.locator('#outbox-main .outbox-item').filter({ hasText: text });
const feedMessage = (page, text) => page.locator('#messages-list .message').filter({ hasText: text });
const presence = (page, text) => page.locator('#sidebar-user .sidebar-user-status').getByText(text, { exact: true });

async function storedCount(channel, text) {
  const feed = await stack.call('alice', 'message.list', { channel_id: channel.id, limit: 100 });
  return feed.filter((m) => m.content === text).length;
}

const refuseSends = (page) => page.route('**/rpc', (route) => {
  const call = JSON.parse(route.request().postData() || '{}');
  if (call.method !== 'message.send') return route.continue();
  return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: call.id, error: { code: -32000, message: 'refused' } }) });
});

// No Web Locks (as on a page served over plain HTTP), and local storage as a
// busy machine has it: another tab sees a lock key's write only later, while
// the writing tab reads it back at once. Two tabs that both took a lock
// through such marks would send twice.
const withoutWebLocks = () => {
  Object.defineProperty(Navigator.prototype, 'locks', { get: () => undefined, configurable: true });
  const { getItem, setItem } = Storage.prototype;
  const pending = new Map();
  Storage.prototype.getItem = function (key) {
    return pending.has(key) ? pending.get(key) : getItem.call(this, key);
  };
  Storage.prototype.setItem = function (key, value) {
    if (!String(key).startsWith('vorn-lock')) return setItem.call(this, key, value);
    pending.set(key, String(value));
    setTimeout(() => { pending.delete(key); setItem.call(this, key, value); }, 400);
  };
};

for (const mode of ['Web Locks', 'IndexedDB claims']) {
  test(`two tabs that come online together send a stored message once (${mode})`, async () => {
    const { workspace, channel } = await newChannel(stack, `tabs-${mode.replace(' ', '-').toLowerCase()}`);
    const hash = channelHash(workspace, channel);
    const prepare = mode === 'Web Locks' ? undefined : (page) => page.context().addInitScript(withoutWebLocks);
    const first = await openChat(browser, stack, 'alice', hash, { prepare });
    const context = first.context();
    const second = await context.newPage();
    second.errors = [];
    second.on('pageerror', (error) => second.errors.push(String(error)));
    await second.goto(`${stack.base}${UI_PATH}/${hash}`);
    await second.waitForFunction(() => window.state && window.state.ws && window.state.ws.readyState === WebSocket.OPEN);
    for (const page of [first, second]) assert.equal(await page.evaluate(() => !!navigator.locks), mode === 'Web Locks');

    await context.setOffline(true);
    const text = `stored while offline, ${mode}`;
    await first.locator('#msg-input').fill(text);
    await first.locator('#msg-input').press('Enter');
    // The other tab shows it too, from storage; its Retry finds it offline as well.
    await outboxItem(second, text).getByRole('button', { name: 'Retry', exact: true }).click();
    for (const page of [first, second]) {
      await presence(page, 'Offline').waitFor();
      await outboxItem(page, text).locator('.outbox-status').getByText('Not sent').waitFor();
    }

    // The first send is held until both tabs are back and have started to
    // flush: a second tab that did not wait for the first would send now.
    const sends = [];
    let bothOnline;
    const released = new Promise((resolve) => { bothOnline = resolve; });
    await context.route('**/rpc', async (route) => {
      if (JSON.parse(route.request().postData() || '{}').method === 'message.send') {
        sends.push(route.request().frame().page() === first ? 'first' : 'second');
        await released;
      }
      return route.continue();
    });
    await context.setOffline(false);
    for (const page of [first, second]) await presence(page, 'Online').waitFor();
    bothOnline();

    for (const page of [first, second]) {
      await feedMessage(page, text).waitFor();
      await outboxItem(page, text).waitFor({ state: 'detached' });
    }
    assert.equal(await storedCount(channel, text), 1);
    assert.equal(sends.length, 1, `message.send from ${sends.join(', ')}`);
    for (const page of [first, second]) {
      assert.equal(await feedMessage(page, text).count(), 1);
      assert.equal(await page.locator('#outbox-main .outbox-item').count(), 0);
      assert.deepEqual(page.errors, []);
    }
    await context.unroute('**/rpc');
    await context.close();
  });
}

// Two tabs of one person, each sending 12 messages typed one after another
// while the other does the same: every message is stored exactly once.
for (const mode of ['Web Locks', 'IndexedDB claims']) {
  test(`two tabs sending 12 messages each at once store every message once (${mode})`, async () => {
    const { workspace, channel } = await newChannel(stack, `burst-${mode.replace(' ', '-').toLowerCase()}`);
    const hash = channelHash(workspace, channel);
    const prepare = mode === 'Web Locks' ? undefined : (page) => page.context().addInitScript(withoutWebLocks);
    const first = await openChat(browser, stack, 'alice', hash, { prepare });
    const second = await first.context().newPage();
    second.errors = [];
    second.on('pageerror', (error) => second.errors.push(String(error)));
    await second.goto(`${stack.base}${UI_PATH}/${hash}`);
    await second.waitForFunction(() => window.state && window.state.ws && window.state.ws.readyState === WebSocket.OPEN && document.getElementById('messages-list'));

    const texts = (tab) => Array.from({ length: 12 }, (_, i) => `burst ${mode} ${tab} ${i + 1}`);
    const typeAll = async (page, tab) => {
      for (const text of texts(tab)) {
        await page.locator('#msg-input').fill(text);
        await page.locator('#msg-input').press('Enter');
      }
    };
    await Promise.all([typeAll(first, 'one'), typeAll(second, 'two')]);
    const all = [...texts('one'), ...texts('two')];
    // Both tabs show all 24 as sent, and neither holds any in its outbox.
    for (const page of [first, second]) {
      await page.waitForFunction((want) => {
        const shown = new Set(window.state.messages.map((m) => m.content));
        return want.every((t) => shown.has(t)) && document.querySelectorAll('#outbox-main .outbox-item').length === 0;
      }, all, { timeout: 60000 });
    }
    const stored = (await stack.call('alice', 'message.list', { channel_id: channel.id, limit: 100 })).map((m) => m.content);
    for (const text of all) assert.equal(stored.filter((t) => t === text).length, 1, text);
    // Each tab's own messages were stored in the order typed.
    for (const tab of ['one', 'two']) assert.deepEqual(stored.filter((t) => t.includes(` ${tab} `)), texts(tab));
    for (const page of [first, second]) {
      assert.equal(await feedMessage(page, `burst ${mode}`).count(), 24);
      assert.deepEqual(page.errors, []);
    }
  });
}

test('a message waiting for a channel that is not open marks its row, and shows when it opens', async () => {
  const { workspace, channel: other, users } = await newChannel(stack, 'unsent-other');
  const target = await stack.call('alice', 'channel.create', {
    workspace_id: workspace.id, name: `unsent-target-${process.pid}`, description: 'where the message goes', kind: 'channel', created_by: users.alice.id,
  });
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, target));
  const row = (channel) => page.locator(`#channels-list .channel-item[data-channel-id="${channel.id}"]`);
  const text = 'waits for the target channel';
  await refuseSends(page);
  await page.locator('#msg-input').fill(text);
  await page.locator('#msg-input').press('Enter');
  await outboxItem(page, text).locator('.outbox-status').getByText('Not sent').waitFor();
  // The open channel shows the message itself, not a mark.
  assert.equal(await row(target).locator('.unsent-mark').count(), 0);

  await row(other).locator('[data-action="open-channel"]').click();
  await row(other).locator('.channel-open[aria-current="true"]').waitFor();
  await row(target).locator('.unsent-mark').waitFor();
  assert.equal(await row(target).locator('.channel-open').getAttribute('aria-current'), null);
  assert.match(await row(target).locator('.channel-open').textContent(), /unsent messages/);
  assert.equal(await row(other).locator('.unsent-mark').count(), 0);
  assert.equal(await page.locator('#outbox-main .outbox-item').count(), 0);

  await page.unroute('**/rpc');
  await row(target).locator('[data-action="open-channel"]').click();
  await outboxItem(page, text).getByRole('button', { name: 'Retry', exact: true }).click();
  await feedMessage(page, text).waitFor();
  await outboxItem(page, text).waitFor({ state: 'detached' });
  await row(other).locator('[data-action="open-channel"]').click();
  await row(other).locator('.channel-open[aria-current="true"]').waitFor();
  assert.equal(await row(target).locator('.unsent-mark').count(), 0);
  assert.equal(await storedCount(target, text), 1);
  assert.deepEqual(page.errors, []);
});

test('a thread reply that was not sent marks its channel\'s row even while the channel is open', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'unsent-reply');
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'the parent');
  const page = await openChat(browser, stack, 'alice', `${channelHash(workspace, channel)}/thread/${parent.id}`);
  await page.locator('#thread-panel:not([hidden])').waitFor();
  const row = page.locator(`#channels-list .channel-item[data-channel-id="${channel.id}"]`);
  await refuseSends(page);
  await page.locator('#thread-input').fill('a reply not sent');
  await page.locator('#thread-input').press('Enter');
  const waiting = page.locator('#outbox-thread .outbox-item').filter({ hasText: 'a reply not sent' });
  await waiting.locator('.outbox-status').getByText('Not sent').waitFor();
  await row.locator('.unsent-mark').waitFor();
  await waiting.getByRole('button', { name: 'Discard', exact: true }).click();
  await row.locator('.unsent-mark').waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});
