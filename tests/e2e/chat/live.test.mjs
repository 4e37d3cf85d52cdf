// Live changes in the chat client against the real local stack: typing
// notices across channel switches, channel updates that race a load, huddle
// anchors and indicators, mention notifications, unread counts that race
// live arrivals, and canvas cards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { RECORD_NOTIFICATIONS, channelHash, newChannel, openChat, post, recordRpc, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-live-', (s, b) => { stack = s; browser = b; });

test('a channel switch ends the typing notice in the channel it was started in', async () => {
  const { workspace, channel } = await newChannel(stack, 'typing-a');
  const second = await newChannel(stack, 'typing-b');
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const bob = await openChat(browser, stack, 'bob', channelHash(workspace, channel));
  await bob.evaluate(() => {
    window.__sent = [];
    const send = state.ws.send.bind(state.ws);
    state.ws.send = (data) => { window.__sent.push(JSON.parse(data)); send(data); };
  });
  await bob.locator('#msg-input').press('h');
  await alice.locator('#typing-indicator').getByText('bob is typing...').waitFor();

  // The stop for the old channel goes out as the switch begins.
  const atSwitch = await bob.evaluate((id) => { selectChannel(id); return window.__sent.map((f) => [f.type, f.channel_id]); }, second.channel.id);
  assert.deepEqual(atSwitch, [['typing.start', channel.id], ['typing.stop', channel.id]]);
  await alice.waitForFunction(() => document.getElementById('typing-indicator').textContent === '');

  // In the new channel a notice starts before it stops.
  await bob.waitForFunction(() => document.getElementById('messages-list'));
  await bob.locator('#msg-input').fill('hi');
  await bob.locator('#msg-input').press('!');
  await bob.locator('#msg-input').press('Enter');
  await bob.waitForFunction(() => window.__sent.filter((f) => f.type === 'typing.stop').length === 2);
  const inSecond = await bob.evaluate((id) => window.__sent.filter((f) => f.channel_id === id).map((f) => f.type), second.channel.id);
  assert.deepEqual(inSecond, ['typing.start', 'typing.stop']);
  assert.deepEqual([...alice.errors, ...bob.errors], []);
});

test('a channel update that arrives while its messages load still shows them', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'update-a');
  const second = await newChannel(stack, 'update-b');
  const message = await post(stack, 'bob', users.bob.id, second.channel.id, 'waiting for you');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));

  // Hold the message list of the second channel until its update has arrived.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let loading;
  const loadStarted = new Promise((resolve) => { loading = resolve; });
  await page.route('**/rpc', async (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    if (body.method === 'message.list' && body.params.channel_id === second.channel.id) {
      loading();
      await held;
    }
    await route.continue();
  });
  await page.locator(`#channels-list [data-action="open-channel"][data-channel-id="${second.channel.id}"]`).click();
  await loadStarted;
  await stack.call('alice', 'channel.update', { id: second.channel.id, description: 'renamed while loading' });
  await page.locator('#ch-header-desc').getByText('renamed while loading').waitFor();
  release();
  await waitForMessage(page, message.id);
  assert.deepEqual(page.errors, []);
});

test('an unread count answered before a live arrival keeps that arrival', async () => {
  const { workspace, channel } = await newChannel(stack, 'counts-open');
  const other = await newChannel(stack, 'counts-other');
  const page = await openChat(browser, stack, 'bob', channelHash(workspace, channel));

  // The first count request is answered by the backend now and reaches the
  // page only after a message to the other channel has arrived live.
  let release, answered;
  const held = new Promise((resolve) => { release = resolve; });
  const fetched = new Promise((resolve) => { answered = resolve; });
  let first = true;
  await page.route('**/rpc', async (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    if (body.method !== 'read.unread_counts' || !first) return route.continue();
    first = false;
    const response = await route.fetch();
    answered();
    await held;
    await route.fulfill({ response });
  });
  await page.evaluate(() => { window.__counted = updateUnreadCounts(); });
  await fetched;
  await post(stack, 'carol', other.users.carol.id, other.channel.id, 'while the count was on its way');
  await page.waitForFunction((id) => state.unreadCounts[id] === 1, other.channel.id);
  release();
  await page.evaluate(() => window.__counted);
  assert.equal(await page.evaluate((id) => state.unreadCounts[id], other.channel.id), 1);
  await page.locator(`#channels-list [data-channel-id="${other.channel.id}"] .unread-badge`).getByText('1').waitFor();
  assert.deepEqual(page.errors, []);
});

// A stand-in for the huddle module (js/huddle.js), which the service does not
// serve: it reports the backend's huddles and is never in a call.
const HUDDLE_MODULE = `window.HuddleManager = {
  getState: () => ({ active: false, room: null, participants: [], muted: false }),
  list: (channelId) => window.rpc('huddle.list', { channel_id: channelId }),
  joinHuddle: () => Promise.reject(new Error('not in this test')),
  leaveHuddle: () => Promise.resolve(),
  toggleMute: () => {},
  setOnStateChange: () => {},
  handleWsEvent: () => {},
};`;

test('a huddle anchor is redrawn when its huddle ends and has no context menu', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'huddle-card');
  const plain = await post(stack, 'bob', users.bob.id, channel.id, 'before the call');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await waitForMessage(page, plain.id);

  const room = await stack.call('bob', 'huddle.join', { channel_id: channel.id, user_id: users.bob.id });
  const card = page.locator(`#msg-${room.thread_message_id}.huddle-card`);
  await card.locator('.huddle-card-title').getByText('Huddle started').waitFor();
  assert.equal(await card.evaluate((el) => el.classList.contains('ended')), false);

  // No menu on the anchor (its Delete would delete the huddle's anchor); one on a message.
  await card.click({ button: 'right' });
  assert.equal(await page.locator('#msg-context-menu').count(), 0);
  await page.locator(`#msg-${plain.id}`).click({ button: 'right' });
  await page.locator('#msg-context-menu .context-item').getByText('Copy text').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#msg-context-menu').waitFor({ state: 'detached' });

  await stack.call('bob', 'huddle.leave', { channel_id: channel.id, user_id: users.bob.id });
  await page.locator(`#msg-${room.thread_message_id}.huddle-card.ended .huddle-card-title`).getByText('Huddle ended').waitFor();
  assert.deepEqual(page.errors, []);
});

test('the sidebar shows which channels have an active huddle, from the huddle module', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'huddle-open');
  const elsewhere = await newChannel(stack, 'huddle-other');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel), {
    prepare: (p) => p.route('**/static/js/huddle.js', (route) => route.fulfill({ contentType: 'text/javascript', body: HUDDLE_MODULE })),
  });
  const indicator = (id) => page.locator(`#channels-list .channel-item[data-channel-id="${id}"] .huddle-indicator`);

  // A huddle in another channel and one in the open channel.
  await stack.call('bob', 'huddle.join', { channel_id: elsewhere.channel.id, user_id: users.bob.id });
  await indicator(elsewhere.channel.id).waitFor();
  assert.equal(await indicator(elsewhere.channel.id).getAttribute('title'), 'Click to join active huddle (1 participant(s))');
  const room = await stack.call('carol', 'huddle.join', { channel_id: channel.id, user_id: users.carol.id });
  await stack.call('bob', 'huddle.join', { channel_id: channel.id, user_id: users.bob.id });
  await page.waitForFunction((id) => document.querySelector(`#channels-list .channel-item[data-channel-id="${id}"] .huddle-indicator`)?.title
    === 'Click to join active huddle (2 participant(s))', channel.id);
  // The open channel's anchor offers to join while its huddle is active.
  await page.locator(`#msg-${room.thread_message_id} [data-action="toggle-huddle"]`).getByText('Join').waitFor();

  await stack.call('bob', 'huddle.leave', { channel_id: elsewhere.channel.id, user_id: users.bob.id });
  await indicator(elsewhere.channel.id).waitFor({ state: 'detached' });
  for (const user of ['bob', 'carol']) await stack.call(user, 'huddle.leave', { channel_id: channel.id, user_id: users[user].id });
  await indicator(channel.id).waitFor({ state: 'detached' });
  await page.locator(`#msg-${room.thread_message_id}.ended`).waitFor();
  assert.equal(await page.locator(`#msg-${room.thread_message_id} [data-action="toggle-huddle"]`).count(), 0);
  assert.deepEqual(page.errors, []);
});

const NOTIFICATIONS = RECORD_NOTIFICATIONS;

test('a new mention raises one browser notification that opens its channel', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'mentioned');
  const other = await newChannel(stack, 'elsewhere');
  let firstPoll;
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, other.channel), {
    prepare: (p) => {
      firstPoll = p.waitForResponse((r) => r.url().endsWith('/rpc') && r.request().postData().includes('"mention.list"'));
      return p.addInitScript(NOTIFICATIONS);
    },
  });
  await firstPoll;
  const sent = await post(stack, 'bob', users.bob.id, channel.id, 'hey @alice, have a look');

  // The live event and the poll it starts both see the mention: one notification.
  await page.locator('#notif-badge').getByText('1', { exact: true }).waitFor();
  const shown = await page.evaluate(() => window.__notifications.map(({ title, body, tag }) => ({ title, body, tag })));
  assert.equal(shown.length, 1);
  assert.equal(shown[0].title, `bob in #${channel.name}`);
  assert.equal(shown[0].body, 'hey @alice, have a look');
  assert.match(shown[0].tag, /^mention-\d+$/);

  await page.evaluate(() => window.__notifications[0].onclick());
  await waitForMessage(page, sent.id);
  assert.deepEqual(await page.evaluate(() => [state.currentChannel.id, window.__notifications[0].closed]), [channel.id, true]);
  assert.deepEqual(page.errors, []);
});

test('canvas cards show the canvas preview, fetched once per canvas; an unknown canvas keeps its card', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'canvases');
  const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Roadmap', created_by: users.alice.id });
  const page = await openChat(browser, stack, 'bob', channelHash(workspace, channel));
  const calls = recordRpc(page);
  const first = await post(stack, 'alice', users.alice.id, channel.id, `plan: [canvas:${canvas.id}] and [canvas:99999999]`);
  const second = await post(stack, 'alice', users.alice.id, channel.id, `again [canvas:${canvas.id}]`);

  const cards = (id) => page.locator(`#msg-${id} a.canvas-card`);
  await cards(first.id).first().locator('.canvas-card-meta').getByText('alice · just now').waitFor();
  await cards(second.id).locator('.canvas-card-title').getByText('Roadmap').waitFor();
  assert.deepEqual(await cards(first.id).locator('.canvas-card-title').allTextContents(), ['Roadmap', 'Canvas #99999999']);
  assert.equal(await cards(first.id).nth(1).locator('.canvas-card-meta').count(), 0);
  const previews = calls.filter((c) => c.method === 'canvas.get_preview').map((c) => c.params.id).sort();
  assert.deepEqual(previews, [canvas.id, 99999999].sort());
  assert.deepEqual(page.errors, []);
});
