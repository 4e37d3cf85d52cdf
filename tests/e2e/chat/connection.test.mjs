// The chat client against the real local stack (reference backend, service,
// nginx with basic authentication): sign-in through the router's identity,
// opening channels, sending and receiving messages live, and reconnecting with
// resume. Run: VORN_BUILD_DIR=build node --test tests/e2e/chat/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
// A session outlives its last socket by this grace: long enough for a page's
// own reconnect (a second after the drop), short enough to wait out.
const GRACE_MS = 8000;
useChatStack('vorn-chat-conn-', (s, b) => { stack = s; browser = b; }, { env: { VORN_SESSION_GRACE_MS: String(GRACE_MS) } });

for (const { user, firstChannel, dmPeer } of [
  { user: 'alice', firstChannel: 'general', dmPeer: 'bob' },
  { user: 'bob', firstChannel: 'general', dmPeer: 'alice' },
]) {
  test(`${user} is signed in as the router's user and lands in the first channel`, async () => {
    const sockets = [];
    const context = await browser.newContext({ httpCredentials: { username: user, password: stack.creds[user] } });
    const page = await context.newPage();
    page.on('websocket', (ws) => sockets.push(ws.url()));
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await page.goto(`${stack.chatUrl}`);

    await page.locator('#sidebar-user').getByText(user, { exact: true }).waitFor();
    await page.locator('.toast').getByText(`Signed in as ${user}`).waitFor();
    await page.locator('#messages-list .message').first().waitFor();
    const view = await page.evaluate(() => ({
      workspace: document.getElementById('ws-name').textContent,
      header: document.getElementById('ch-header-name').textContent.trim(),
      placeholder: document.getElementById('msg-input').placeholder,
      channels: [...document.querySelectorAll('#channels-list .channel-item .channel-name')].map((e) => e.textContent),
      dms: [...document.querySelectorAll('#dm-list .channel-item .channel-name')].map((e) => e.textContent),
      welcomeHidden: document.getElementById('welcome-screen').hidden,
      channelViewHidden: document.getElementById('channel-view').hidden,
      hash: location.hash,
      current: [state.currentWorkspace.id, state.currentChannel.id],
      me: state.currentUser.id,
      pickerHidden: document.getElementById('user-picker').hidden,
    }));
    assert.equal(view.workspace, 'Vorn Demo');
    assert.equal(view.header, firstChannel);
    assert.equal(view.placeholder, `Message #${firstChannel}`);
    assert.ok(view.channels.includes('general') && view.channels.includes('random'), view.channels.join());
    assert.deepEqual(view.dms, [dmPeer]);
    assert.equal(view.welcomeHidden, true);
    assert.equal(view.channelViewHidden, false);
    assert.equal(view.pickerHidden, true);
    assert.equal(view.hash, `#/${view.current[0]}/${view.current[1]}`);
    // The first connection of a page never asks to resume.
    assert.deepEqual(sockets, [`ws://127.0.0.1:${new URL(stack.base).port}${UI_PATH}/ws/user/${view.me}`]);
    assert.deepEqual(errors, []);
  });
}

// A returning browser (the user it signed in as last is stored) asks for the
// channels of the workspace in the address beside user.me, as that user; the
// router's identity decides which list is used.
for (const { name, lastUser } of [
  { name: 'the same user', lastUser: 'alice' },
  { name: 'another user', lastUser: 'bob' },
]) {
  test(`a returning browser last signed in as ${name} asks for the channels beside user.me and shows the router's user's`, async () => {
    const workspace = (await stack.call('alice', 'workspace.list'))[0];
    const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
    const own = {};
    for (const user of ['alice', 'bob']) {
      own[user] = await stack.call(user, 'channel.create', {
        workspace_id: workspace.id, name: `only-${user}-${lastUser}-${process.pid}`, description: '', kind: 'channel', created_by: users[user].id,
      });
    }
    const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
    await context.addInitScript((id) => { localStorage.setItem('vorn-collab-user-id', String(id)); }, users[lastUser].id);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    // user.me is held until the channel list has gone out (at most 10 s).
    const lists = [];
    let listSent;
    const listAsked = new Promise((resolve) => { listSent = resolve; });
    let listBeforeMe = false;
    await page.route('**/rpc', async (route) => {
      const body = JSON.parse(route.request().postData() || '{}');
      if (body.method === 'channel.list') { lists.push(body.params.member_of); listSent(); }
      if (body.method === 'user.me') {
        listBeforeMe = await Promise.race([listAsked.then(() => true), new Promise((resolve) => { setTimeout(resolve, 10000, false); })]);
      }
      return route.continue();
    });
    await page.goto(`${stack.chatUrl}#/${workspace.id}/${own.alice.id}`);
    await page.waitForFunction((id) => window.state && state.currentChannel && state.currentChannel.id === id &&
      document.querySelectorAll('#channels-list .channel-item').length > 0, own.alice.id);
    const shown = await page.locator('#channels-list .channel-item .channel-name').allTextContents();
    assert.ok(shown.includes(own.alice.name), shown.join());
    assert.ok(!shown.includes(own.bob.name), shown.join());
    assert.equal(listBeforeMe, true);
    assert.deepEqual(lists, lastUser === 'alice' ? [users.alice.id] : [users.bob.id, users.alice.id]);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test('a route in the address bar opens that channel and its thread; the welcome text is drawn from markdown', async () => {
  const page = await openChat(browser, stack, 'alice');
  const general = await page.evaluate(() => state.channels.find((c) => c.name === 'general'));
  const release = await page.evaluate(() => state.messages.find((m) => m.content.startsWith('Release 0.5')).id);
  await page.evaluate(([ws, ch, id]) => { location.hash = `#/${ws}/${ch}/thread/${id}`; }, [general.workspace_id, general.id, release]);
  await page.locator('#thread-panel:not([hidden]) .thread-divider').getByText('2 replies').waitFor();
  assert.equal(await page.locator('#app').getAttribute('class'), 'app thread-open');
  assert.deepEqual(await page.locator('#thread-messages .thread-message:not(.thread-parent) .message-author').allTextContents(), ['bob', 'carol']);
  // Escape closes the thread and writes the route back without it.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.getElementById('thread-panel').hidden && !state.threadParent);
  assert.equal(await page.evaluate(() => location.hash), `#/${general.workspace_id}/${general.id}`);
  const welcome = page.locator('#messages-list .message').filter({ hasText: 'Welcome to Vorn Collab' });
  assert.equal(await welcome.locator('h1 strong').textContent(), 'Vorn Collab');
  assert.deepEqual(page.errors, []);
});

test('a message sent from the composer shows once; messages of others arrive live, elsewhere as unread counts', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'live');
  const other = await newChannel(stack, 'other');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await page.locator('#messages-list .empty-channel').getByText(`This is the beginning of #${channel.name}`).waitFor();

  const send = page.locator('#send-btn');
  assert.equal(await send.isDisabled(), true);
  const input = page.locator('#msg-input');
  await input.fill('hello **world**');
  assert.equal(await send.isDisabled(), false);
  const ownEvent = page.evaluate(() => new Promise((resolve) => {
    state.ws.addEventListener('message', (m) => {
      const ev = JSON.parse(m.data);
      if (ev.type === 'message.created') resolve(ev.message.id);
    });
  }));
  await input.press('Enter');
  const ownId = await ownEvent;
  const own = await waitForMessage(page, ownId);
  assert.equal(await own.locator('.message-text strong').textContent(), 'world');
  assert.equal(await input.inputValue(), '');
  assert.equal(await send.isDisabled(), true);
  // The socket's copy of our own message came after the send's reply: still one.
  assert.equal(await page.locator('#messages-list .message').count(), 1);

  const fromBob = await post(stack, 'bob', users.bob.id, channel.id, 'hi from bob');
  const bobs = await waitForMessage(page, fromBob.id);
  assert.equal(await bobs.locator('.message-author').textContent(), 'bob');
  assert.equal(await bobs.locator('.message-text p').textContent(), 'hi from bob');

  // The same author within five minutes is grouped under one header.
  const again = await post(stack, 'bob', users.bob.id, channel.id, 'and again');
  assert.match(await (await waitForMessage(page, again.id)).getAttribute('class'), /\bcontinuation\b/);

  await post(stack, 'bob', users.bob.id, other.channel.id, 'over here');
  const badge = page.locator(`#channels-list [data-channel-id="${other.channel.id}"] .unread-badge`);
  await badge.getByText('1', { exact: true }).waitFor();
  assert.equal(await page.locator('#messages-list .message').count(), 3);
  assert.deepEqual(page.errors, []);
});

test('typing notices of another user show in the typing line', async () => {
  const { workspace, channel } = await newChannel(stack, 'typing');
  const hash = channelHash(workspace, channel);
  const alice = await openChat(browser, stack, 'alice', hash);
  const bob = await openChat(browser, stack, 'bob', hash);
  await bob.locator('#msg-input').press('h');
  await alice.locator('#typing-indicator').getByText('bob is typing...').waitFor();
  // Sending ends the notice at once.
  await bob.locator('#msg-input').fill('hello');
  await bob.locator('#msg-input').press('Enter');
  await alice.waitForFunction(() => document.getElementById('typing-indicator').textContent === '');
  assert.deepEqual([...alice.errors, ...bob.errors], []);
});

// Reconnect: the page's socket drops, a message is posted while it is away,
// and the reconnect (held until then) names the last sequence number seen.
// With another tab of the same user open, or within the session's grace after
// the only tab's socket ended, the server still holds the events and replays
// them; once the grace has ended it answers resume.failed and the client
// catches up through message.list.
for (const { label, secondTab, afterGrace, expectReplay } of [
  { label: 'replays what was missed while another tab kept the session', secondTab: true, expectReplay: true },
  { label: 'replays what one tab missed within the session\'s grace', secondTab: false, afterGrace: false, expectReplay: true },
  { label: 'catches up through RPC once the session\'s grace has ended', secondTab: false, afterGrace: true, expectReplay: false },
]) {
  test(`a reconnect with resume ${label}`, async () => {
    const { workspace, channel, users } = await newChannel(stack, 'resume');
    const hash = channelHash(workspace, channel);
    const page = await openChat(browser, stack, 'alice', hash);
    const first = await post(stack, 'bob', users.bob.id, channel.id, 'before the drop');
    await waitForMessage(page, first.id);
    const tab = secondTab ? await page.context().newPage() : null;
    if (tab) {
      await tab.goto(`${stack.chatUrl}${hash}`);
      await tab.waitForFunction(() => window.state && state.ws && state.ws.readyState === WebSocket.OPEN && document.getElementById('messages-list'));
    }

    let releaseReconnect;
    const held = new Promise((resolve) => { releaseReconnect = resolve; });
    let reconnectUrl;
    const reconnecting = new Promise((resolve) => {
      page.routeWebSocket(/resume_from=/, async (ws) => {
        reconnectUrl = ws.url();
        resolve();
        await held;
        const server = ws.connectToServer();
        server.onMessage((message) => { page.serverFrames.push(JSON.parse(message)); ws.send(message); });
      });
    });
    page.serverFrames = [];
    // Once closing, the socket delivers nothing more: lastSeq is final here.
    const lastSeq = await page.evaluate(() => { const seq = state.lastSeq; state.ws.close(); return seq; });
    assert.ok(lastSeq >= 1);
    await reconnecting;
    assert.equal(new URL(reconnectUrl).search, `?resume_from=${lastSeq}`);

    if (afterGrace) {
      // The server has ended the page's only session once it reports alice offline.
      await waitUntil(async () => (await stack.call('bob', 'user.get', { id: users.alice.id })).status === 'offline',
        GRACE_MS + 15000);
    }
    const missed = await post(stack, 'bob', users.bob.id, channel.id, 'while you were away');
    if (tab) await waitForMessage(tab, missed.id);
    releaseReconnect();

    await waitForMessage(page, missed.id);
    await page.waitForFunction(() => state.ws && state.ws.readyState === WebSocket.OPEN);
    const replayed = page.serverFrames.filter((f) => f.type === 'message.created' && f.message.id === missed.id);
    const failed = page.serverFrames.filter((f) => f.type === 'resume.failed');
    if (expectReplay) {
      assert.equal(replayed.length, 1);
      assert.ok(replayed[0].seq > lastSeq);
      assert.deepEqual(failed, []);
    } else {
      // Which reason the service gives is its business; the client catches up on either.
      assert.equal(failed.length, 1);
      assert.ok(['no_buffer', 'too_old'].includes(failed[0].reason), failed[0].reason);
      assert.deepEqual(replayed, []);
    }
    assert.equal(await page.locator(`#msg-${missed.id}`).count(), 1);
    assert.equal(await page.locator('#messages-list .message').count(), 2);
    assert.deepEqual(page.errors, []);
  });
}

// Polls an asynchronous condition until it holds (for states that announce
// themselves through no event the test can wait on).
async function waitUntil(condition, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
