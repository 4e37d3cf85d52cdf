// Corners found in a day's use: a created channel listed once, a taken name,
// "(edited)" everywhere, Enter during an upload, archived channels, a channel
// switch while offline, the page's own confirmations, right-to-left text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerConfirmation, channelHash, newChannel, openChat, post, recordRpc, useChatStack, waitForMessage,
} from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-corners-', (s, b) => { stack = s; browser = b; });

const rowsNamed = (page, name) => page.locator('#channels-list .channel-item').filter({ has: page.locator('.channel-name', { hasText: new RegExp(`^${name}$`) }) });

async function createInDialog(page, name) {
  await page.locator('button[title="Create channel"]').click();
  await page.locator('#create-ch-modal').getByLabel('Name').fill(name);
  await page.locator('#create-ch-modal').getByRole('button', { name: 'Create' }).click();
}

test('a new channel has one sidebar row whichever comes first, and a taken name is not created again', async () => {
  const { workspace, channel } = await newChannel(stack, 'taken');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));

  // The live "channel.added" reaches the page before the create call's answer.
  const name = `fresh-${process.pid}`;
  await page.route('**/rpc', async (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    if (body.method !== 'channel.create') return route.continue();
    const response = await route.fetch();
    const made = (await response.json()).result;
    await page.waitForFunction((id) => window.state.channels.some((c) => c.id === id), made.id);
    await route.fulfill({ response });
  });
  await createInDialog(page, name);
  await page.locator('.toast').getByText(`Channel #${name} created`).waitFor();
  await page.waitForFunction((n) => window.state.currentChannel && window.state.currentChannel.name === n, name);
  assert.equal(await rowsNamed(page, name).count(), 1);
  assert.equal(await page.evaluate((n) => window.state.channels.filter((c) => c.name === n).length, name), 1);
  await page.unroute('**/rpc');

  // A name the user already has, and a public one of someone else's.
  const calls = recordRpc(page);
  for (const [taken, offer] of [[channel.name, `Open #${channel.name}`], ['general', null]]) {
    await createInDialog(page, taken.toUpperCase());
    const error = page.locator('#new-ch-error');
    await error.getByText(`A channel named #${taken} already exists.`).waitFor();
    if (offer) assert.equal(await error.getByRole('button', { name: offer }).count(), 1);
    await page.keyboard.press('Escape');
    await page.locator('#create-ch-modal').waitFor({ state: 'detached' });
  }
  assert.deepEqual(calls.filter((c) => c.method === 'channel.create'), []);
  assert.equal(await rowsNamed(page, channel.name).count(), 1);
  assert.equal(await page.locator('.toast', { hasText: 'created' }).filter({ hasText: channel.name }).count(), 0);
  assert.deepEqual(page.errors, []);
});

test('"(edited)" shows on an edited message under the same author\'s previous one, loaded or live', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'edited');
  await post(stack, 'bob', users.bob.id, channel.id, 'first');
  const second = await post(stack, 'bob', users.bob.id, channel.id, 'secnod');
  const third = await post(stack, 'bob', users.bob.id, channel.id, 'third');
  await stack.call('bob', 'message.update', { id: second.id, content: 'second' });
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const loaded = await waitForMessage(page, second.id);
  assert.equal(await loaded.evaluate((el) => el.classList.contains('continuation')), true);
  assert.equal(await loaded.locator('.message-edited').innerText(), '(edited)');

  await stack.call('bob', 'message.update', { id: third.id, content: 'third, better' });
  const live = page.locator(`#msg-${third.id}`);
  await live.locator('.message-text', { hasText: 'third, better' }).waitFor();
  await live.locator('.message-edited').waitFor();
  assert.equal(await live.locator('.message-edited').count(), 1);
  assert.deepEqual(page.errors, []);
});

test('Enter during an upload waits for it and sends the text and the file as one message', async () => {
  const { workspace, channel } = await newChannel(stack, 'upload-wait');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const calls = recordRpc(page);
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route('**/rpc', async (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    if (body.method === 'attachment.upload') await released;
    await route.continue();
  });
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.locator('#channel-view .composer [title="Attach file"]').click(),
  ]);
  await chooser.setFiles({ name: 'plan.txt', mimeType: 'text/plain', buffer: Buffer.from('the plan') });
  await page.locator('#pending-attachments .uploading').waitFor();
  await page.locator('#msg-input').fill('here is the plan');
  await page.locator('#msg-input').press('Enter');
  await page.locator('#channel-view .composer-status').getByText('Sending when the upload finishes…').waitFor();
  assert.equal(await page.locator('#msg-input').inputValue(), 'here is the plan');
  assert.deepEqual(calls.filter((c) => c.method === 'message.send'), []);

  release();
  const sent = page.locator('#messages-list .message').filter({ hasText: 'here is the plan' });
  await sent.locator('.attachment-file', { hasText: 'plan.txt' }).waitFor();
  const sends = calls.filter((c) => c.method === 'message.send');
  assert.equal(sends.length, 1);
  assert.equal(sends[0].params.content, 'here is the plan');
  assert.equal(sends[0].params.attachment_ids.length, 1);
  assert.equal(await page.locator('#channel-view .composer-status').innerText(), '');
  assert.equal(await page.locator('#msg-input').inputValue(), '');
  assert.deepEqual(page.errors, []);
});

test('an archived channel is read-only: a notice in place of the composers, and nothing goes out', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'archived');
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'a thread here');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await waitForMessage(page, parent.id);
  await page.locator('#msg-input').fill('typed before the archive');
  const calls = recordRpc(page);
  await stack.call('alice', 'channel.archive', { id: channel.id });

  await page.locator('#channel-view .archived-notice').getByText('This channel is archived').waitFor();
  assert.equal(await page.locator('#channel-view > .composer').isVisible(), false);
  await page.evaluate(() => window.sendMessage());
  await page.evaluate((id) => window.openThread(id), parent.id);
  await page.locator('#thread-panel .archived-notice').getByText('This channel is archived').waitFor();
  assert.equal(await page.locator('#thread-panel > .composer').isVisible(), false);
  await page.locator('#thread-input').evaluate((el) => { el.value = 'a reply'; });
  await page.evaluate(() => window.sendThreadReply());
  assert.deepEqual(calls.filter((c) => c.method === 'message.send'), []);
  assert.equal(await page.locator('.outbox-item').count(), 0);
  assert.deepEqual(page.errors, []);
});

test('switching channels offline shows what the page saw, or says the messages cannot be loaded', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'offline-a');
  const other = await newChannel(stack, 'offline-b');
  const seen = await newChannel(stack, 'offline-seen');
  const there = await post(stack, 'bob', users.bob.id, other.channel.id, 'waiting for you');
  const before = await post(stack, 'bob', users.bob.id, seen.channel.id, 'seen before');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, seen.channel));
  await waitForMessage(page, before.id);
  await page.locator(`#channels-list [data-channel-id="${channel.id}"] .channel-open`).click();
  await page.locator('#messages-list').getByText('This is the beginning').waitFor();

  await page.context().setOffline(true);
  const list = page.locator('#messages-list');
  // Never opened here: it says so, and never that the channel is empty.
  await page.locator(`#channels-list [data-channel-id="${other.channel.id}"] .channel-open`).click();
  await list.getByText('Messages can’t be loaded right now').waitFor();
  assert.equal(await list.getByText('This is the beginning').count(), 0);
  // Opened before: what the page saw, marked as from earlier.
  await page.locator(`#channels-list [data-channel-id="${seen.channel.id}"] .channel-open`).click();
  await list.getByText('Showing the messages from earlier').waitFor();
  await waitForMessage(page, before.id);

  await page.context().setOffline(false);
  await list.getByText('Showing the messages from earlier').waitFor({ state: 'detached' });
  await page.locator(`#channels-list [data-channel-id="${other.channel.id}"] .channel-open`).click();
  await waitForMessage(page, there.id);
  assert.equal(await list.getByText('Messages can’t be loaded right now').count(), 0);
});

test('confirmations are the page\'s own, and deleting a parent says how many replies go with it', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'confirm');
  const parent = await post(stack, 'alice', users.alice.id, channel.id, 'a question');
  await post(stack, 'bob', users.bob.id, channel.id, 'answer one', { thread_id: parent.id });
  await post(stack, 'carol', users.carol.id, channel.id, 'answer two', { thread_id: parent.id });
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const nativeDialogs = [];
  page.on('dialog', (d) => { nativeDialogs.push(d.message()); d.dismiss(); });
  const message = await waitForMessage(page, parent.id);
  await message.locator('.reply-link', { hasText: '2 replies' }).waitFor();

  await message.hover();
  await message.locator('[data-action="delete"]').click();
  assert.deepEqual(await answerConfirmation(page, { accept: false }), {
    heading: 'Delete this message and its 2 replies?',
    text: 'Its 2 replies will be deleted with it, for everyone.',
  });
  assert.equal(await message.isVisible(), true);
  await message.hover();
  await message.locator('[data-action="delete"]').click();
  await answerConfirmation(page);
  await message.waitFor({ state: 'detached' });
  assert.deepEqual(nativeDialogs, []);
  assert.deepEqual(page.errors, []);
});

test('user text is laid out in its own direction', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'rtl');
  const arabic = await post(stack, 'bob', users.bob.id, channel.id, 'مرحبا بالعالم، كيف حالك اليوم؟');
  const english = await post(stack, 'bob', users.bob.id, channel.id, 'hello world');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const direction = (id) => page.locator(`#msg-${id} .message-text`).evaluate((el) => getComputedStyle(el).direction);
  await waitForMessage(page, english.id);
  assert.equal(await direction(arabic.id), 'rtl');
  assert.equal(await direction(english.id), 'ltr');
  await page.locator('#msg-input').fill('سلام');
  assert.equal(await page.locator('#msg-input').evaluate((el) => el.matches(':dir(rtl)')), true);
});
