// The dialogs over the chat layout against the real local stack: channels
// (create, browse and join, details, add people, leave), direct messages with
// a federated user, the profile card, pinned messages, search, the bell's
// dropdown, each dialog's failure, "Switch user", and last (it empties the
// database) the first-run setup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accessibilityFindings, answerConfirmation, channelHash, newChannel, openChat, post, recordRpc, useChatStack, waitForMessage,
} from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-dialogs-', (s, b) => { stack = s; browser = b; });

const sidebarRow = (page, name) => page.locator('#channels-list .channel-open', { hasText: name });
const canvasRowIn = (page, title) => page.locator('#canvas-list .canvas-item', { hasText: title });

test('create, browse and join, details with removal rules, add people and leave', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'dialogs');
  let alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));

  // Create: the typed name is stored lower case with "-" for white space.
  await alice.locator('button[title="Create channel"]').click();
  const create = alice.locator('#create-ch-modal');
  await create.getByLabel('Name').fill('Project  Updates');
  await create.getByLabel('Description (optional)').fill('weekly <b>news</b>');
  await create.getByRole('button', { name: 'Create' }).click();
  await alice.locator('.toast').getByText('Channel #project-updates created').waitFor();
  await create.waitFor({ state: 'detached' });
  await alice.locator('#ch-header-name', { hasText: 'project-updates' }).waitFor();
  const stored = (await stack.call('alice', 'channel.list', { workspace_id: workspace.id }))
    .find((c) => c.name === 'project-updates');
  assert.equal(stored.description, 'weekly <b>news</b>');

  // Bob browses the public channels and joins the new one.
  const bob = await openChat(browser, stack, 'bob', channelHash(workspace, channel));
  await bob.locator('button[title="Browse channels"]').click();
  const browse = bob.locator('#browse-modal');
  await browse.getByRole('button', { name: `Joined #${channel.name}` }).waitFor();
  assert.equal(await browse.getByRole('button', { name: `Joined #${channel.name}` }).isDisabled(), true);
  await browse.getByText('weekly <b>news</b>').waitFor();
  assert.deepEqual(await accessibilityFindings(bob), []);
  await browse.getByRole('button', { name: 'Join #project-updates' }).click();
  await bob.locator('.toast').getByText('Joined #project-updates').waitFor();
  await browse.getByRole('button', { name: 'Joined #project-updates' }).waitFor();
  await sidebarRow(bob, 'project-updates').waitFor();
  await bob.keyboard.press('Escape');
  await browse.waitFor({ state: 'detached' });

  // The members panel lists both and sets the header's count.
  await alice.locator('#members-btn').click();
  const membersPanel = alice.locator('#members-modal');
  await membersPanel.getByRole('heading', { name: 'Members of #project-updates' }).waitFor();
  await membersPanel.locator('.dialog-row', { hasText: 'bob' }).waitFor();
  assert.equal(await membersPanel.locator('.dialog-row').count(), 2);
  assert.equal(await alice.locator('#member-count').textContent(), '2');
  await membersPanel.getByRole('button', { name: 'Close' }).click();

  // Public channel details: members with roles, no remove buttons.
  await alice.locator('.ch-header-info').click();
  const details = alice.locator('#channel-details-overlay');
  await details.getByText('Public channel · 2 members').waitFor();
  assert.equal(await details.locator('[data-remove-user]').count(), 0);
  await details.getByRole('button', { name: 'Close' }).click();

  // A private channel: remove buttons on the others' rows only.
  const secret = await stack.call('alice', 'channel.create', {
    workspace_id: workspace.id, name: `secret-${process.pid}`, kind: 'channel', is_private: true, created_by: users.alice.id,
  });
  await stack.call('alice', 'channel.member.add', { channel_id: secret.id, user_id: users.bob.id, caller_id: users.alice.id });
  alice = await openChat(browser, stack, 'alice', channelHash(workspace, secret));
  await alice.locator('#ch-header-name', { hasText: secret.name }).waitFor();
  await alice.locator('.ch-header-info').click();
  const privateDetails = alice.locator('#channel-details-overlay');
  await privateDetails.getByText('Private channel · 2 members').waitFor();
  assert.equal(await privateDetails.locator(`[data-remove-user="${users.alice.id}"]`).count(), 0);
  await privateDetails.getByRole('button', { name: 'Remove bob' }).click();
  assert.equal((await answerConfirmation(alice)).heading, `Remove bob from #${secret.name}?`);
  await alice.locator('.toast').getByText('Removed').waitFor();
  await privateDetails.getByText('Private channel · 1 member').waitFor();

  // Add people from the details panel: carol, then the empty notice.
  await privateDetails.getByRole('button', { name: 'Add people' }).click();
  const add = alice.locator('#add-people-modal');
  await add.getByPlaceholder('Search people...').fill('car');
  await add.getByRole('button', { name: 'Add carol' }).waitFor();
  const bobRow = add.locator('button[aria-label="Add bob"]');
  assert.equal(await bobRow.count(), 1);
  assert.equal(await bobRow.isVisible(), false);
  await add.getByRole('button', { name: 'Add carol' }).click();
  await alice.locator('.toast').getByText(`Added to #${secret.name}`).waitFor();
  await add.getByRole('button', { name: 'Add carol' }).filter({ hasText: 'Added' }).waitFor();
  const members = await stack.call('alice', 'channel.member.list', { channel_id: secret.id });
  assert.deepEqual(members.map((m) => m.name).sort(), ['alice', 'carol']);
  await add.getByRole('button', { name: 'Done' }).click();

  // Leave: confirmed, gone from the sidebar, another channel opens.
  await alice.locator('.ch-header-info').click();
  await privateDetails.getByRole('button', { name: 'Leave' }).click();
  assert.equal((await answerConfirmation(alice)).heading, `Leave #${secret.name}?`);
  await alice.locator('.toast').getByText(`Left #${secret.name}`).waitFor();
  await sidebarRow(alice, secret.name).waitFor({ state: 'detached' });
  await alice.waitForFunction((id) => state.currentChannel && state.currentChannel.id !== id, secret.id);
  // Leaving is no news: the live removal event does not say "removed".
  assert.equal(await alice.locator('.toast', { hasText: 'You were removed' }).count(), 0);
  assert.deepEqual(alice.errors, []);
});

test('a direct message with a federated user claims them first; the profile card starts one too', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'dm');
  const note = await post(stack, 'bob', users.bob.id, channel.id, 'hello from bob');
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const calls = recordRpc(alice);

  await alice.locator('button[title="New direct message"]').click();
  const dm = alice.locator('#new-dm-modal');
  const input = dm.getByRole('combobox', { name: 'To' });
  await dm.locator('#dm-suggestions [data-index]').first().waitFor();
  const names = await dm.locator('#dm-suggestions [data-index] .dialog-row-main').allTextContents();
  assert.ok(!names.some((n) => n.startsWith('alice')), names.join());
  await input.fill('DA');
  await dm.locator('#dm-suggestions [data-index]', { hasText: 'dave' }).waitFor();
  await input.press('ArrowDown');   // stays on the only row
  await input.press('Enter');
  await dm.locator('.dm-chip', { hasText: 'dave' }).waitFor();
  await input.press('Enter');       // an empty search with someone in "To": start
  await dm.waitFor({ state: 'detached' });
  await alice.locator('#ch-header-name', { hasText: 'dave' }).waitFor();
  const order = calls.map((c) => c.method).filter((m) => m === 'collab.users.claim_federated' || m === 'channel.find_dm');
  assert.deepEqual(order, ['collab.users.claim_federated', 'channel.find_dm']);
  assert.equal(calls.find((c) => c.method === 'collab.users.claim_federated').params.username, 'dave@federation.example');
  // Both people are added as members, the starter first.
  const added = calls.filter((c) => c.method === 'channel.member.add').map((c) => c.params);
  assert.deepEqual(added.map((p) => p.role), ['member', 'member']);
  assert.equal(added[0].user_id, users.alice.id);
  const dmId = await alice.evaluate(() => state.currentChannel.id);
  const members = await stack.call('alice', 'channel.member.list', { channel_id: dmId });
  assert.deepEqual(members.map((m) => m.user_id).sort(), [users.alice.id, added[1].user_id].sort());

  // Keyboard navigation over several rows, then nothing matching hides the list.
  await alice.locator('button[title="New direct message"]').click();
  await dm.locator('#dm-suggestions [data-index]').nth(1).waitFor();
  await input.press('ArrowDown');
  assert.equal(await dm.locator('#dm-suggestions .active').getAttribute('data-index'), '1');
  await input.press('ArrowUp');
  await input.press('ArrowUp');
  assert.equal(await dm.locator('#dm-suggestions .active').getAttribute('data-index'), '0');
  await input.fill('zzz');
  await dm.locator('#dm-suggestions').waitFor({ state: 'hidden' });
  await input.press('Escape');
  await dm.waitFor({ state: 'detached' });

  // The profile card from bob's name: details, then "Send DM" opens the DM.
  await alice.locator('#channels-list .channel-open', { hasText: channel.name }).click();
  const message = await waitForMessage(alice, note.id);
  await message.locator('[data-action="profile"]').first().click();
  const card = alice.locator('#user-profile-popover');
  await card.getByText('bob', { exact: true }).waitFor();
  await card.getByText(users.bob.email).waitFor();
  assert.deepEqual(await accessibilityFindings(alice), []);
  await alice.locator('#messages-container').click({ position: { x: 5, y: 5 } });
  await card.waitFor({ state: 'detached' });
  await message.locator('[data-action="profile"]').first().click();
  await card.getByRole('button', { name: 'Send DM' }).click();
  await alice.locator('#ch-header-name', { hasText: 'bob' }).waitFor();
  await alice.locator('#dm-list .channel-open', { hasText: 'bob' }).waitFor();
  assert.deepEqual(alice.errors, []);
});

test('pinned messages, search, and the bell with "Mark all as read"', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'pins');
  const first = await post(stack, 'bob', users.bob.id, channel.id, 'the **launch** checklist');
  await post(stack, 'bob', users.bob.id, channel.id, 'unrelated chatter');
  await stack.call('alice', 'message.pin', { id: first.id });
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await waitForMessage(alice, first.id);

  // Pinned: the card shows plain text; a live pin from bob rebuilds the list.
  await alice.locator('button[title="Pinned messages"]').click();
  const pinned = alice.locator('#pinned-modal');
  await pinned.getByText('the launch checklist').waitFor();
  const other = await post(stack, 'bob', users.bob.id, channel.id, 'pin me live');
  await stack.call('bob', 'message.pin', { id: other.id });
  await pinned.getByText('pin me live').waitFor();
  await pinned.locator(`[data-message-id="${other.id}"] [data-unpin]`).click();
  await alice.locator('.toast').getByText('Message unpinned').waitFor();
  await pinned.locator(`[data-message-id="${first.id}"] [data-unpin]`).click();
  await pinned.getByText('No pinned messages in this channel.').waitFor();
  assert.equal((await stack.call('alice', 'message.list_pinned', { channel_id: channel.id })).length, 0);
  await alice.keyboard.press('Escape');
  await pinned.waitFor({ state: 'detached' });

  // Search: debounced, one query for a burst of typing; a result opens its channel.
  const calls = recordRpc(alice);
  await alice.keyboard.press('Control+k');
  const search = alice.locator('#search-modal');
  // A burst of typing: five input events within one task, so that a busy
  // machine cannot stretch the gaps between keys past the debounce.
  await search.getByRole('textbox', { name: 'Search messages' }).evaluate((input) => {
    for (const key of 'launc') {
      input.value += key;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  const result = search.locator('.search-result', { hasText: 'the launch checklist' });
  await result.waitFor();
  assert.deepEqual(calls.filter((c) => c.method === 'message.search').map((c) => c.params.query), ['launc']);
  assert.match(await result.textContent(), new RegExp(`bob in #${channel.name}`));
  await search.getByRole('textbox').fill('nothingmatchesthis');
  await search.getByText('No results found.').waitFor();
  await search.getByRole('textbox').fill('launch');
  await result.click();
  await search.waitFor({ state: 'detached' });

  // A mention raises the badge; the dropdown lists it; "Mark all as read" clears it.
  await post(stack, 'bob', users.bob.id, channel.id, 'hey @alice look');
  await alice.locator('#notif-badge:not([hidden])').waitFor();
  await alice.locator('#notif-btn').click();
  const dropdown = alice.locator('#notif-dropdown');
  await dropdown.getByText('bob mentioned you').waitFor();
  await dropdown.getByText('hey @alice look').waitFor();
  await dropdown.getByRole('button', { name: 'Mark all as read' }).click();
  await dropdown.waitFor({ state: 'detached' });
  await alice.locator('#notif-badge').waitFor({ state: 'hidden' });
  await alice.locator('#notif-btn').click();
  await dropdown.getByText('No new notifications').waitFor();
  await alice.locator('#messages-container').click({ position: { x: 5, y: 5 } });
  await dropdown.waitFor({ state: 'detached' });
  assert.deepEqual(alice.errors, []);
});

// Answers every call of `method` (while it is the page's `failing.method`)
// with a JSON-RPC error, as a backend refusing it would.
async function failRpc(page, failing) {
  await page.route('**/rpc', (route) => {
    const { method } = JSON.parse(route.request().postData() || '{}');
    if (method !== failing.method) return route.continue();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: 1, error: { code: -32000, message: 'boom' } }) });
  });
}

test('each dialog shows its own failure when its call fails, and stays usable', async () => {
  const { workspace, users } = await newChannel(stack, 'failures');
  const secret = await stack.call('alice', 'channel.create', {
    workspace_id: workspace.id, name: `failing-${process.pid}`, kind: 'channel', is_private: true, created_by: users.alice.id,
  });
  await stack.call('alice', 'channel.member.add', { channel_id: secret.id, user_id: users.bob.id, caller_id: users.alice.id });
  const pinned = await post(stack, 'alice', users.alice.id, secret.id, 'pinned note');
  await stack.call('alice', 'message.pin', { id: pinned.id });
  const elsewhere = await stack.call('bob', 'channel.create', {
    workspace_id: workspace.id, name: `elsewhere-${process.pid}`, kind: 'channel', created_by: users.bob.id,
  });
  const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: `Doomed ${process.pid}`, created_by: users.alice.id });

  const failing = { method: null };
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, secret), { prepare: (page) => failRpc(page, failing) });
  const details = alice.locator('#channel-details-overlay');
  const rows = [
    { method: 'channel.create', expect: 'Error: boom', act: async () => {
      await alice.locator('button[title="Create channel"]').click();
      await alice.locator('#create-ch-modal').getByLabel('Name').fill('never-made');
      await alice.locator('#create-ch-modal').getByRole('button', { name: 'Create' }).click();
    } },
    { method: 'channel.member.remove', expect: 'Failed to remove: boom', act: async () => {
      await alice.locator('.ch-header-info').click();
      await details.getByRole('button', { name: 'Remove bob' }).click();
      await answerConfirmation(alice);
    } },
    { method: 'channel.member.add', expect: 'Failed: boom', act: async () => {
      await alice.locator('.ch-header-info').click();
      await details.getByRole('button', { name: 'Add people' }).click();
      await alice.locator('#add-people-modal').getByRole('button', { name: 'Add carol' }).click();
    }, after: () => alice.locator('#add-people-modal').getByRole('button', { name: 'Add carol' }).filter({ hasText: /^Add$/ }).waitFor() },
    { method: 'channel.member.remove', expect: 'Failed to leave: boom', act: async () => {
      await alice.locator('.ch-header-info').click();
      await details.getByRole('button', { name: 'Leave' }).click();
      await answerConfirmation(alice);
    } },
    { method: 'channel.member.add', expect: 'Failed to join', act: async () => {
      await alice.locator('button[title="Browse channels"]').click();
      await alice.locator('#browse-modal').getByRole('button', { name: `Join #${elsewhere.name}` }).click();
    } },
    { method: 'message.unpin', expect: 'Failed to unpin', act: async () => {
      await alice.locator('button[title="Pinned messages"]').click();
      await alice.locator(`#pinned-modal [data-message-id="${pinned.id}"] [data-unpin]`).click();
    }, after: () => alice.locator('#pinned-modal').getByText('pinned note').waitFor() },
    { method: 'canvas.create', expect: 'Failed to create canvas: boom', act: async () => {
      await alice.locator('button[title="New canvas"]').click();
    } },
    { method: 'canvas.delete', expect: 'Delete failed: boom', act: async () => {
      await canvasRowIn(alice, canvas.title).click({ button: 'right' });
      await alice.locator('#canvas-context-menu').getByRole('menuitem', { name: 'Delete' }).click();
      await answerConfirmation(alice);
    }, after: () => canvasRowIn(alice, canvas.title).waitFor() },
    { method: 'message.search', expect: 'Search failed: boom', toast: false, act: async () => {
      await alice.keyboard.press('Control+k');
      await alice.locator('#search-modal').getByRole('textbox', { name: 'Search messages' }).fill('note');
    } },
  ];
  for (const row of rows) {
    failing.method = row.method;
    await row.act();
    const where = row.toast === false ? alice.locator('#search-modal') : alice.locator('.toast.error');
    await where.getByText(row.expect).waitFor();
    if (row.after) await row.after();
    failing.method = null;
    // Back to the bare channel view for the next row.
    for (let i = 0; i < 5 && await alice.locator('.modal-overlay:visible, #search-modal:visible').count(); i++) {
      await alice.keyboard.press('Escape');
    }
  }
  // Nothing that failed happened; the channel is still open and in the sidebar.
  await sidebarRow(alice, secret.name).waitFor();
  assert.equal(await alice.evaluate(() => state.currentChannel.id), secret.id);
  const members = await stack.call('alice', 'channel.member.list', { channel_id: secret.id });
  assert.deepEqual(members.map((m) => m.name).sort(), ['alice', 'bob']);
  assert.equal((await stack.call('alice', 'message.list_pinned', { channel_id: secret.id })).length, 1);
  assert.ok((await stack.call('alice', 'canvas.list', { workspace_id: workspace.id })).some((c) => c.id === canvas.id));
  assert.deepEqual(alice.errors, []);
});

test('"Switch user" in the first-run setup signs out locally and asks for an identity again', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  // As in development mode on a database without workspaces: no caller known.
  await page.route('**/rpc', (route) => {
    const { method } = JSON.parse(route.request().postData() || '{}');
    const fake = { 'user.me': { authenticated: false }, 'workspace.list': [] }[method];
    if (fake === undefined) return route.continue();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: 1, result: fake }) });
  });
  await page.goto(stack.chatUrl);
  await page.locator('#user-picker .user-picker-row', { hasText: 'alice' }).click();
  const box = page.locator('#first-run-overlay');
  await box.getByRole('heading', { name: 'Welcome, alice' }).waitFor();
  await page.waitForFunction(() => state.ws && state.ws.readyState === WebSocket.OPEN);
  const aliceId = await page.evaluate(() => state.currentUser.id);
  assert.equal(await page.evaluate(() => localStorage.getItem('vorn-collab-user-id')), String(aliceId));

  await box.getByRole('button', { name: 'Switch user' }).click();
  await box.waitFor({ state: 'detached' });
  await page.locator('#user-picker:not([hidden]) .user-picker-row').first().waitFor();
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('vorn-collab-user-id'), state.currentUser, state.ws]),
    [null, null, null]);
  await page.locator('#user-picker .user-picker-row', { hasText: 'bob' }).click();
  await box.getByRole('heading', { name: 'Welcome, bob' }).waitFor();
  assert.equal(await page.locator('#user-picker').isHidden(), true);
  assert.deepEqual(page.errors, []);
});

// Last: it deletes the seeded workspace.
test('first-run setup on an empty database: checks, keys and creating the workspace', async () => {
  for (const ws of await stack.call('alice', 'workspace.list')) await stack.call('alice', 'workspace.delete', { id: ws.id });
  const context = await browser.newContext({ httpCredentials: { username: 'carol', password: stack.creds.carol } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.goto(stack.chatUrl);
  const box = page.locator('#first-run-overlay');
  await box.getByRole('heading', { name: 'Welcome, carol' }).waitFor();
  const wsName = box.getByLabel('Workspace name');
  const chName = box.getByLabel('First channel');
  const submit = box.getByRole('button', { name: 'Create workspace' });
  assert.equal(await wsName.inputValue(), "carol's Workspace");
  assert.equal(await chName.inputValue(), 'general');
  assert.equal(await submit.isEnabled(), true);
  assert.deepEqual(await accessibilityFindings(page), []);

  const lowerRule = 'Lowercase letters, digits, "-" and "_" only. Must start with a letter or digit.';
  for (const [value, message] of [['General', lowerRule], ['-general', lowerRule], ['', 'Channel name is required.']]) {
    await chName.fill(value);
    await box.getByText(message).waitFor();
    assert.equal(await submit.isDisabled(), true, value);
  }
  await chName.fill('team_chat');
  await box.getByText('Lowercase letters, digits, "-" and "_". Must start with a letter or digit.').waitFor();
  // 81 characters (past the field's own limit, as a paste could bring).
  await wsName.evaluate((el) => { el.value = 'x'.repeat(81); el.dispatchEvent(new Event('input')); });
  await box.getByText('Max 80 characters.').waitFor();
  assert.equal(await submit.isDisabled(), true);
  // Escape does not dismiss the setup.
  await wsName.press('Escape');
  await box.waitFor();

  // Enter in the first field moves on; Ctrl+Enter submits.
  await wsName.fill('Carol Labs');
  await wsName.press('Enter');
  assert.equal(await chName.evaluate((el) => el === document.activeElement), true);
  await wsName.press('Control+Enter');
  await page.locator('.toast').getByText('Welcome to Carol Labs').waitFor();
  await box.waitFor({ state: 'detached' });
  await page.locator('#ch-header-name', { hasText: 'team_chat' }).waitFor();
  await page.locator('#ws-name', { hasText: 'Carol Labs' }).waitFor();
  const workspaces = await stack.call('carol', 'workspace.list');
  assert.deepEqual(workspaces.map((w) => w.name), ['Carol Labs']);
  assert.deepEqual(page.errors, []);
});
