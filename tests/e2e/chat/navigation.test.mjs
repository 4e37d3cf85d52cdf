// Moving around the chat client against the real local stack: workspace and
// channel switches with a thread open, routes typed into the address bar, a
// thread opened before the first route is followed, and what a thread's
// composer carries (or must not carry) from one thread to the next.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage, waitUntil } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-nav-', (s, b) => { stack = s; browser = b; });

// Opens the thread of a message from its action bar and waits for the panel.
async function openThreadOf(page, message) {
  const el = await waitForMessage(page, message.id);
  await el.hover();
  await el.locator('[data-action="open-thread"]').first().click();
  await page.waitForFunction((id) => state.threadParent?.id === id && !document.getElementById('thread-panel').hidden, message.id);
}

test('switching workspace with a thread open stays in the new workspace', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'ws-switch');
  const other = await stack.call('alice', 'workspace.create', { name: `Other ${process.pid}` });
  const parent = await post(stack, 'alice', users.alice.id, channel.id, 'a thread here');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await openThreadOf(page, parent);

  await page.locator('#ws-header').click();
  await page.locator(`#ws-dropdown .ws-item[data-workspace-id="${other.id}"]`).click();
  // The client used to follow its own thread-closing route back to the old workspace.
  await page.waitForFunction((id) => state.currentWorkspace.id === id && state.currentChannel &&
    document.getElementById('messages-list'), other.id);
  const after = await page.evaluate(() => ({
    hash: location.hash, channel: state.currentChannel.id, ws: document.getElementById('ws-name').textContent,
    threadOpen: !!state.threadParent, panelHidden: document.getElementById('thread-panel').hidden,
  }));
  assert.deepEqual(after, { hash: `#/${other.id}/${after.channel}`, channel: after.channel, ws: other.name, threadOpen: false, panelHidden: true });
  assert.deepEqual(page.errors, []);
});

test('a hand-edited route naming what does not exist is corrected in the address bar', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'routes');
  const message = await post(stack, 'alice', users.alice.id, channel.id, 'here');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await waitForMessage(page, message.id);
  const here = `#/${workspace.id}/${channel.id}`;
  for (const typed of [`#/${workspace.id}/${channel.id}/thread/99999999`, `#/${workspace.id}/99999999`, '#/99999999/99999998', '#/x']) {
    await page.evaluate((hash) => { location.hash = hash; }, typed);
    await page.waitForFunction((expected) => location.hash === expected, here);
    assert.equal(await page.evaluate(() => state.currentChannel.id), channel.id, typed);
  }
  // A route that names a real message keeps it.
  await page.evaluate((hash) => { location.hash = hash; }, `${here}/msg/${message.id}`);
  await page.locator(`#msg-${message.id}.highlight`).waitFor();
  assert.equal(await page.evaluate(() => location.hash), `${here}/msg/${message.id}`);
  assert.deepEqual(page.errors, []);
});

test('opening another channel closes the thread panel of the previous one', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'thread-a');
  const second = await newChannel(stack, 'thread-b');
  const parent = await post(stack, 'alice', users.alice.id, channel.id, 'parent');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await openThreadOf(page, parent);

  await page.locator(`#channels-list [data-action="open-channel"][data-channel-id="${second.channel.id}"]`).click();
  await page.waitForFunction((id) => state.currentChannel.id === id && document.getElementById('messages-list'), second.channel.id);
  const view = await page.evaluate(() => ({
    thread: state.threadParent, panelHidden: document.getElementById('thread-panel').hidden,
    appClass: document.getElementById('app').className, hash: location.hash,
  }));
  assert.deepEqual(view, { thread: null, panelHidden: true, appClass: 'app', hash: `#/${workspace.id}/${second.channel.id}` });
  assert.deepEqual(page.errors, []);
});

test('a thread opened while the page still follows its first route stays open', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'early-thread');
  const parent = await post(stack, 'alice', users.alice.id, channel.id, 'answer me early');
  // The first channel's opening ends by waiting for the unread counts: held
  // here until the thread is open, as a slow backend would hold them.
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel), {
    prepare: (p) => p.route('**/rpc', async (route) => {
      if (JSON.parse(route.request().postData() || '{}').method === 'read.unread_counts') await held;
      await route.continue();
    }),
  });
  await openThreadOf(page, parent);
  release();
  await page.locator('.toast').getByText('Signed in as alice').waitFor();
  const view = await page.evaluate(() => ({ thread: state.threadParent?.id, panelHidden: document.getElementById('thread-panel').hidden, hash: location.hash }));
  assert.deepEqual(view, { thread: parent.id, panelHidden: false, hash: `#/${workspace.id}/${channel.id}/thread/${parent.id}` });
  assert.deepEqual(page.errors, []);
});

test("opening another thread carries neither the previous thread's attachment nor its draft", async () => {
  const { workspace, channel, users } = await newChannel(stack, 'thread-files');
  const first = await post(stack, 'alice', users.alice.id, channel.id, 'first thread');
  const second = await post(stack, 'alice', users.alice.id, channel.id, 'second thread');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await openThreadOf(page, first);

  const chooser = page.waitForEvent('filechooser');
  await page.locator('#thread-panel button[title="Attach file"]').click();
  await (await chooser).setFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('for the first thread') });
  await page.locator('#pending-attachments-thread .attachment-chip').getByText('notes.txt').waitFor();
  await page.locator('#thread-input').fill('draft for the first thread');
  // The chip shows while the upload is under way; its id comes with the answer.
  const uploaded = await (await page.waitForFunction(() => state.threadPendingAttachments[0]?.id)).jsonValue();

  await openThreadOf(page, second);
  assert.equal(await page.locator('#pending-attachments-thread').count(), 0);
  assert.equal(await page.locator('#thread-input').inputValue(), '');
  assert.equal(await page.locator('#thread-send-btn').isDisabled(), true);
  assert.deepEqual(await page.evaluate(() => state.threadPendingAttachments), []);
  // The unsent reply waits in its own thread.
  await openThreadOf(page, first);
  assert.equal(await page.locator('#thread-input').inputValue(), 'draft for the first thread');
  // The upload of the thread that was left is deleted on the server.
  await waitUntil(() => stack.call('alice', 'attachment.get', { id: uploaded }).then(() => false, (err) => /not found/i.test(err.message)));
  assert.deepEqual(page.errors, []);
});

test('a file chooser that is never answered leaves no input behind', async () => {
  const { workspace, channel } = await newChannel(stack, 'chooser');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  for (let i = 0; i < 2; i++) {
    const chooser = page.waitForEvent('filechooser');
    await page.locator('#channel-view button[title="Attach file"]').click();
    await chooser;
  }
  assert.equal(await page.locator('input[type="file"]').count(), 0);
  assert.deepEqual(page.errors, []);
});
