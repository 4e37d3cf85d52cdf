// Mentions that reach people: "@channel", "@everyone", "@here" and group
// names notify, at every level but "Nothing"; a big channel is asked about
// once; the thread composer completes mentions; direct messages notify at
// the default level.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  RECORD_NOTIFICATIONS, answerConfirmation, channelHash, newChannel, openChat, post, recordRpc, useChatStack, waitForMessage,
} from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-mentions-', (s, b) => { stack = s; browser = b; });

let counter = 0;
const unique = (label) => `${label}-${process.pid}-${++counter}`;

// alice's page in the background, recording notifications, on `channel`.
async function backgroundPage(workspace, channel) {
  let firstPoll;
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel), {
    prepare: (p) => {
      firstPoll = p.waitForResponse((r) => r.url().endsWith('/rpc') && r.request().postData().includes('"mention.list"'));
      return p.addInitScript(RECORD_NOTIFICATIONS);
    },
  });
  await firstPoll;
  return page;
}

const setLevel = (page, channelId, level) => page.evaluate(([id, l]) => {
  localStorage.setItem(`vorn-notify-levels-${window.state.currentUser.id}`, JSON.stringify({ [id]: l }));
}, [channelId, level]);

const shown = (page) => page.evaluate(() => window.__notifications.map(({ title, body, tag }) => ({ title, body, tag })));

test('@channel, @everyone, @here and a group\'s name notify at every level but "Nothing"', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'broadcast');
  const other = await newChannel(stack, 'broadcast-away');
  const crew = unique('crew');
  const group = await stack.call('alice', 'group.create', { name: crew, workspace_ids: [] });
  await stack.call('alice', 'group.member.add', { group_id: group.id, member_id: users.alice.id, member_type: 'user' });
  await stack.call('alice', 'mention.mark_read', { user_id: users.alice.id });
  const page = await backgroundPage(workspace, other.channel);

  let unread = 0;
  let notifications = 0;
  for (const [level, content, notifies] of [
    ['mentions', '@channel standup in five', true],
    ['all', 'hey @everyone', true],
    ['nothing', '@channel once more', false],
    ['mentions', 'anyone @here?', true],
    ['mentions', `@${crew} please review`, true],
  ]) {
    await setLevel(page, channel.id, level);
    const sent = await post(stack, 'bob', users.bob.id, channel.id, content);
    unread += 1;
    await page.locator('#notif-badge').getByText(String(unread), { exact: true }).waitFor();
    if (notifies) notifications += 1;
    const now = await shown(page);
    assert.equal(now.length, notifications, `${level}: ${content}`);
    // One notice each, as a mention (or, at "All messages", as the message).
    if (notifies) assert.deepEqual(now.at(-1), { title: `bob in #${channel.name}`, body: content, tag: now.at(-1).tag }, content);
    if (notifies) assert.match(now.at(-1).tag, level === 'all' ? new RegExp(`^vorn-message-${sent.id}$`) : /^mention-\d+$/);
  }
  assert.deepEqual(page.errors, []);
});

test('a direct message notifies at the default level, once even when it names the user', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'dm-notify');
  const dm = await stack.call('bob', 'channel.create', { workspace_id: workspace.id, name: 'alice', kind: 'dm', is_private: true, created_by: users.bob.id });
  await stack.call('bob', 'channel.member.add', { channel_id: dm.id, user_id: users.alice.id, caller_id: users.bob.id });
  await stack.call('alice', 'mention.mark_read', { user_id: users.alice.id });
  const page = await backgroundPage(workspace, channel);
  await page.locator(`#dm-list li[data-channel-id="${dm.id}"]`).waitFor();

  const plain = await post(stack, 'bob', users.bob.id, dm.id, 'are you around?');
  await page.waitForFunction(() => window.__notifications.length === 1);
  assert.deepEqual(await shown(page), [{ title: 'bob', body: 'are you around?', tag: `vorn-message-${plain.id}` }]);

  // Naming alice makes it a mention too: the badge counts it, one notice shows.
  await post(stack, 'bob', users.bob.id, dm.id, '@alice ping');
  await page.locator('#notif-badge').getByText('1', { exact: true }).waitFor();
  await page.waitForFunction(() => window.__notifications.length >= 2);
  assert.equal((await shown(page)).length, 2);

  // "Nothing" silences it.
  await setLevel(page, dm.id, 'nothing');
  await post(stack, 'bob', users.bob.id, dm.id, 'hello?');
  await post(stack, 'bob', users.bob.id, dm.id, '@alice hello?');
  await page.locator('#notif-badge').getByText('2', { exact: true }).waitFor();
  assert.equal((await shown(page)).length, 2);
  assert.deepEqual(page.errors, []);
});

test('the thread composer completes people, groups and the channel-wide words', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'thread-complete');
  const crew = unique('crewish');
  await stack.call('alice', 'group.create', { name: crew, workspace_ids: [] });
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'thread me');
  const page = await openChat(browser, stack, 'alice', `${channelHash(workspace, channel)}/thread/${parent.id}`);
  const input = page.locator('#thread-input');
  await input.waitFor();
  const popup = page.locator('#mention-popup-thread');

  await input.pressSequentially('hi @bo');
  await popup.locator('.mention-item', { hasText: 'bob' }).waitFor();
  await input.press('Enter');
  assert.equal(await input.inputValue(), 'hi @bob ');
  await popup.locator('.mention-item').first().waitFor({ state: 'detached' });

  await input.pressSequentially(`@${crew.slice(0, 8)}`);
  await popup.locator('.mention-item', { hasText: crew }).waitFor();
  await popup.locator('.mention-item', { hasText: crew }).click();
  assert.equal(await input.inputValue(), `hi @bob @${crew} `);

  await input.pressSequentially('@ch');
  await popup.locator('.mention-item', { hasText: 'channel' }).waitFor();
  await input.press('Tab');
  assert.equal(await input.inputValue(), `hi @bob @${crew} @channel `);
  assert.equal(await page.locator('#mention-popup.open').count(), 0, 'the main composer\'s list stays shut');

  await input.press('Enter');
  await page.locator('#thread-messages .message-text', { hasText: '@channel' }).waitFor();
  assert.deepEqual(page.errors, []);
});

test('@channel in a channel of more than ten members asks once; a small one does not ask', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'big');
  for (let i = 0; i < 9; i++) {
    const extra = await stack.call('alice', 'user.create', { name: unique('member') });
    await stack.call('alice', 'channel.member.add', { channel_id: channel.id, user_id: extra.id, caller_id: users.alice.id });
  }
  const small = await newChannel(stack, 'small');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await page.locator('#member-count', { hasText: '12' }).waitFor();
  const calls = recordRpc(page);
  const input = page.locator('#msg-input');

  await input.fill('@channel the build is red');
  await input.press('Enter');
  assert.deepEqual(await answerConfirmation(page, { accept: false }),
    { heading: `Notify everyone in #${channel.name}?`, text: 'This message notifies all 12 members.' });
  assert.equal(await input.inputValue(), '@channel the build is red');
  assert.deepEqual(calls.filter((c) => c.method === 'message.send'), []);

  await input.press('Enter');
  await answerConfirmation(page);
  await page.locator('#messages-list .message-text', { hasText: 'the build is red' }).waitFor();
  await page.waitForFunction(() => !document.querySelector('.outbox-item'));
  assert.equal(calls.filter((c) => c.method === 'message.send').length, 1);

  await page.locator(`#channels-list [data-channel-id="${small.channel.id}"] .channel-open`).click();
  await page.locator('#member-count', { hasText: '3' }).waitFor();
  await input.fill('@here quick one');
  await input.press('Enter');
  await page.locator('#messages-list .message-text', { hasText: 'quick one' }).waitFor();
  assert.equal(await page.locator('#confirm-modal').count(), 0);
  assert.deepEqual(page.errors, []);
});
