// Nothing typed is lost, against the real local stack: sends without a
// network wait in the outbox and go once the connection is back, survive a
// reload or a closed tab, are not sent twice when an answer was lost, and
// each conversation keeps its own draft across switches and reloads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { channelHash, newChannel, openChat, post, recordRpc, useChatStack } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-unsent-', (s, b) => { stack = s; browser = b; });

// The main composer of a channel, or the thread composer of a message in it.
const PLACES = [
  { where: 'channel', input: '#msg-input', outbox: '#outbox-main', sent: '#messages-list .message' },
  { where: 'thread', input: '#thread-input', outbox: '#outbox-thread', sent: '#thread-messages .thread-message:not(.thread-parent)' },
];

async function openPlace(place, label) {
  const { workspace, channel, users } = await newChannel(stack, label);
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'the parent');
  const hash = channelHash(workspace, channel) + (place.where === 'thread' ? `/thread/${parent.id}` : '');
  const page = await openChat(browser, stack, 'alice', hash);
  if (place.where === 'thread') await page.locator('#thread-panel:not([hidden])').waitFor();
  return { page, hash, channel, parent, users };
}

// How many messages with this text the server holds in the channel (replies included).
async function storedCount(channel, parent, text) {
  const feed = await stack.call('alice', 'message.list', { channel_id: channel.id, limit: 100 });
  const replies = await stack.call('alice', 'thread.replies', { thread_id: parent.id });
  return [...feed, ...replies].filter((m) => m.content === text).length;
}

// Any call that gets an answer tells the page that the service is back, and
// the outbox then retries by itself: the button may be gone before a click.
const retryIfWaiting = (page) => page.evaluate(() => {
  const button = document.querySelector('[data-outbox-action="retry"]');
  if (button) button.click();
});

const item = (page, place, text) => page.locator(`${place.outbox} .outbox-item`).filter({ hasText: text });

for (const place of PLACES) {
  test(`${place.where}: a send without network waits as "Not sent" under an offline banner and goes once the network is back`, async () => {
    const { page, channel, parent } = await openPlace(place, `offline-${place.where}`);
    const text = `sent while offline from the ${place.where}`;
    await page.context().setOffline(true);
    await page.locator(place.input).fill(text);
    await page.locator(place.input).press('Enter');
    const waiting = item(page, place, text);
    await waiting.locator('.outbox-status').getByText('Not sent').waitFor();
    for (const action of ['Retry', 'Edit', 'Discard']) await waiting.getByRole('button', { name: action, exact: true }).waitFor();
    const banner = page.locator('#offline-banner');
    assert.equal(await banner.getAttribute('role'), 'status');
    assert.match(await banner.textContent(), /offline.*sent when the connection returns/i);
    await banner.getByRole('button', { name: 'Retry now' }).waitFor();
    await page.locator('#sidebar-user .sidebar-user-status').getByText('Offline').waitFor();
    // A second one waits behind the first, in order.
    await page.locator(place.input).fill(text + ', again');
    await page.locator(place.input).press('Enter');
    await item(page, place, text + ', again').locator('.outbox-status').getByText('Not sent').waitFor();

    await page.context().setOffline(false);
    await page.locator(place.sent).filter({ hasText: text + ', again' }).waitFor();
    await page.locator(`${place.outbox} .outbox-item`).first().waitFor({ state: 'detached' });
    await banner.waitFor({ state: 'detached' });
    await page.locator('#sidebar-user .sidebar-user-status').getByText('Online').waitFor();
    const shown = await page.locator(place.sent).allTextContents();
    assert.deepEqual(shown.filter((t) => t.includes(text)).map((t) => t.includes('again')), [false, true]);
    assert.equal(await storedCount(channel, parent, text), 1);
    assert.equal(await storedCount(channel, parent, text + ', again'), 1);
    assert.deepEqual(page.errors, []);
  });
}

for (const how of ['reload', 'closed tab']) {
  test(`an unsent message survives a ${how} and is sent once`, async () => {
    const place = PLACES[0];
    const { page, hash, channel, parent } = await openPlace(place, `keep-${how.replace(' ', '-')}`);
    const text = `kept across a ${how}`;
    await page.context().setOffline(true);
    await page.locator(place.input).fill(text);
    await page.locator(place.input).press('Enter');
    await item(page, place, text).locator('.outbox-status').getByText('Not sent').waitFor();
    const context = page.context();
    if (how === 'reload') {
      // The page must load again, so the network is back; only the send is refused.
      await context.route('**/rpc', (route) => (JSON.parse(route.request().postData() || '{}').method === 'message.send' ? route.abort() : route.continue()));
      await context.setOffline(false);
      await page.reload();
      await item(page, place, text).locator('.outbox-status').getByText('Not sent').waitFor();
      await context.unroute('**/rpc');
      await retryIfWaiting(page);
      await page.locator(place.sent).filter({ hasText: text }).waitFor();
    } else {
      await page.close();
      await context.setOffline(false);
      const again = await context.newPage();
      again.errors = [];
      await again.goto(`${stack.base}${UI_PATH}/${hash}`);
      await again.locator(place.sent).filter({ hasText: text }).waitFor();
      await again.locator(`${place.outbox} .outbox-item`).waitFor({ state: 'detached' });
    }
    assert.equal(await storedCount(channel, parent, text), 1);
  });
}

for (const place of PLACES) {
  test(`${place.where}: a send whose answer was lost is found on retry, not sent twice`, async () => {
    const { page, channel, parent } = await openPlace(place, `lost-${place.where}`);
    const calls = recordRpc(page);
    const text = `answer lost in the ${place.where}`;
    // The call reaches the service; the page never hears back.
    let lost;
    const answerLost = new Promise((resolve) => { lost = resolve; });
    await page.route('**/rpc', async (route) => {
      if (JSON.parse(route.request().postData() || '{}').method !== 'message.send') return route.continue();
      await route.fetch();
      await route.abort();
      lost();
    });
    await page.locator(place.input).fill(text);
    await page.locator(place.input).press('Enter');
    await answerLost;
    // It waits as "Not sent", or is settled already by the outbox's own look
    // once another call was answered.
    await page.waitForFunction((sel) => [...document.querySelectorAll(sel + ' .outbox-status')].every((el) => el.textContent === 'Not sent'), place.outbox);
    await page.unroute('**/rpc');
    await retryIfWaiting(page);
    await item(page, place, text).waitFor({ state: 'detached' });
    await page.locator(place.sent).filter({ hasText: text }).first().waitFor();
    assert.equal(calls.filter((c) => c.method === 'message.send').length, 1);
    assert.equal(await storedCount(channel, parent, text), 1);
    assert.equal(await page.locator(place.sent).filter({ hasText: text }).count(), 1);
  });
}

// "ok" typed twice, each send reaching the service and its answer lost: both
// are stored, once each. Without client keys (a backend that ignores them,
// as here where the key is taken out of the call) the outbox finds them by
// text, and must not take the first "ok" for the second.
for (const keys of ['with client keys', 'without client keys']) {
  test(`"ok" typed twice with the answers lost is stored twice (${keys})`, async () => {
    const place = PLACES[0];
    const { page, channel, parent } = await openPlace(place, `ok-twice-${keys.split(' ')[0]}`);
    let losing = true;
    const sends = [];
    let sent = () => {};
    await page.route('**/rpc', async (route) => {
      const call = JSON.parse(route.request().postData() || '{}');
      if (call.method !== 'message.send') return route.continue();
      if (keys === 'without client keys') delete call.params.client_key;
      const response = await route.fetch({ postData: JSON.stringify(call) });
      sends.push(losing);
      sent();
      return losing ? route.abort() : route.fulfill({ response });
    });
    const waiting = page.locator(`${place.outbox} .outbox-item`);
    const okShown = () => page.evaluate(() => window.state.messages.filter((m) => m.content === 'ok').length);
    // Each "ok" in turn reaches the service and its answer is lost. The
    // outbox settles the first (found stored) before the second goes, and
    // may look for the second by itself once any call is answered.
    for (let i = 1; i <= 2; i++) {
      const reached = new Promise((resolve) => { sent = resolve; });
      await page.locator(place.input).fill('ok');
      await page.locator(place.input).press('Enter');
      await reached;
    }
    losing = false;
    // The second is settled by itself or waits as "Not sent" for a Retry.
    await page.waitForFunction(() => [...document.querySelectorAll('#outbox-main .outbox-status')].every((el) => el.textContent === 'Not sent'));
    await retryIfWaiting(page);
    await waiting.first().waitFor({ state: 'detached' });
    await page.waitForFunction(() => window.state.messages.filter((m) => m.content === 'ok').length === 2);
    assert.equal(await storedCount(channel, parent, 'ok'), 2);
    assert.equal(await okShown(), 2);
    assert.deepEqual(sends, [true, true], 'each found stored, neither sent again');
    assert.deepEqual(page.errors, []);
  });
}

test('Edit puts a message that was not sent back into the composer; Discard drops it', async () => {
  const place = PLACES[0];
  const { page, channel, parent } = await openPlace(place, 'edit-discard');
  await page.context().setOffline(true);
  for (const text of ['to edit', 'to discard']) {
    await page.locator(place.input).fill(text);
    await page.locator(place.input).press('Enter');
    await item(page, place, text).locator('.outbox-status').getByText('Not sent').waitFor();
  }
  await item(page, place, 'to edit').getByRole('button', { name: 'Edit', exact: true }).click();
  assert.equal(await page.locator(place.input).inputValue(), 'to edit');
  await item(page, place, 'to discard').getByRole('button', { name: 'Discard', exact: true }).click();
  await page.locator(`${place.outbox} .outbox-item`).first().waitFor({ state: 'detached' });
  await page.context().setOffline(false);
  await page.locator('#offline-banner').waitFor({ state: 'detached' });
  assert.equal(await storedCount(channel, parent, 'to discard'), 0);
  assert.equal(await storedCount(channel, parent, 'to edit'), 0);
});

test('drafts: each channel and each thread keeps its own, across switches and a reload', async () => {
  const a = await newChannel(stack, 'draft-a');
  const b = await newChannel(stack, 'draft-b');
  const { users } = a;
  const first = await post(stack, 'bob', users.bob.id, a.channel.id, 'first parent');
  const second = await post(stack, 'bob', users.bob.id, a.channel.id, 'second parent');
  const page = await openChat(browser, stack, 'alice', channelHash(a.workspace, a.channel));
  const main = page.locator('#msg-input');
  const reply = page.locator('#thread-input');
  const row = (c) => page.locator(`#channels-list [data-channel-id="${c.id}"]`);
  const open = async (c) => {
    await row(c).locator('.channel-open').click();
    await page.waitForFunction((id) => state.currentChannel && state.currentChannel.id === id && document.getElementById('messages-list'), c.id);
  };
  const openThread = async (m) => {
    await page.locator(`#msg-${m.id}`).hover();
    await page.locator(`#msg-${m.id} [data-action="open-thread"]`).click();
    await page.locator(`#thread-parent-${m.id}`).waitFor();
  };

  await main.fill('draft in a');
  await open(b.channel);
  assert.equal(await main.inputValue(), '');
  await row(a.channel).locator('.draft-mark').waitFor();
  await main.fill('draft in b');
  await open(a.channel);
  assert.equal(await main.inputValue(), 'draft in a');
  await row(b.channel).locator('.draft-mark').waitFor();

  await openThread(first);
  await reply.fill('reply to the first');
  await openThread(second);
  assert.equal(await reply.inputValue(), '');
  await reply.fill('reply to the second');
  await openThread(first);
  assert.equal(await reply.inputValue(), 'reply to the first');

  await page.reload();
  await page.locator(`#thread-parent-${first.id}`).waitFor();
  assert.equal(await main.inputValue(), 'draft in a');
  assert.equal(await reply.inputValue(), 'reply to the first');
  await row(b.channel).locator('.draft-mark').waitFor();
  await openThread(second);
  assert.equal(await reply.inputValue(), 'reply to the second');

  // Sending removes the channel's draft; clearing the text removes b's.
  await main.press('Enter');
  await page.locator('#messages-list .message').filter({ hasText: 'draft in a' }).waitFor();
  await open(b.channel);
  await main.fill('');
  await open(a.channel);
  assert.equal(await main.inputValue(), '');
  assert.equal(await row(b.channel).locator('.draft-mark').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('a send the backend refuses stays as "Not sent" with the toast until Retry', async () => {
  const place = PLACES[0];
  const { page, channel, parent } = await openPlace(place, 'refused');
  const text = 'refused once';
  await page.route('**/rpc', (route) => {
    const call = JSON.parse(route.request().postData() || '{}');
    if (call.method !== 'message.send') return route.continue();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: call.id, error: { code: -32000, message: 'refused' } }) });
  });
  await page.locator(place.input).fill(text);
  await page.locator(place.input).press('Enter');
  await page.locator('.toast').getByText('Failed to send message').waitFor();
  await item(page, place, text).locator('.outbox-status').getByText('Not sent').waitFor();
  assert.equal(await page.locator('#offline-banner').count(), 0);
  await page.unroute('**/rpc');
  await item(page, place, text).getByRole('button', { name: 'Retry', exact: true }).click();
  await page.locator(place.sent).filter({ hasText: text }).waitFor();
  assert.equal(await storedCount(channel, parent, text), 1);
});

// The live event of the user's own message can come before the send's
// answer: the message is then drawn once, not beside its "Sending…" copy.
test('a message whose live event beats its answer is drawn once, in the channel and in a thread', async () => {
  for (const place of PLACES) {
    const { page } = await openPlace(place, 'first-live-' + place.where);
    const text = `live before the answer ${place.where}`;
    let release, answered;
    const held = new Promise((ok) => { release = ok; });
    const sent = new Promise((ok) => { answered = ok; });
    await page.route('**/rpc', async (route) => {
      if (JSON.parse(route.request().postData() || '{}').method !== 'message.send') return route.continue();
      const answer = await route.fetch();
      await held;
      await route.fulfill({ response: answer });
      answered();
    });
    await page.fill(place.input, text);
    await page.press(place.input, 'Enter');
    // Drawn from the live event while the answer is held back.
    await page.locator(place.sent, { hasText: text }).waitFor();
    assert.equal(await page.locator(`${place.outbox} .outbox-item`, { hasText: text }).count(), 0, place.where);
    assert.equal(await page.locator('.message-text', { hasText: text }).count(), 1, place.where);
    release();
    await sent;
    await page.locator(`${place.outbox} .outbox-item`).waitFor({ state: 'detached' });
    assert.equal(await page.locator('.message-text', { hasText: text }).count(), 1, place.where);
  }
});
