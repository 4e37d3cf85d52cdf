// Hostile names, titles and message texts in every view of the chat client:
// nothing they carry runs, and names and titles read as the text they are.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/hostile/chat.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, openChat, useChatStack, waitForMessage } from '../support/chat.mjs';
import { audit, breaches, NAMES, seedHostile, watch } from './hostile.mjs';

let stack, browser;
useChatStack('vorn-hostile-chat-', (s, b) => { stack = s; browser = b; });

// The text of a locator, with white space runs made single.
const text = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim();

test('hostile input runs nowhere in the chat client and names stay text', async () => {
  const seeded = await seedHostile(stack);
  const { channel, message, diagram, card } = seeded;
  const alice = await openChat(browser, stack, 'alice', channelHash(seeded.workspace, channel), { prepare: watch });
  const checkpoints = [];
  const checkpoint = async (view) => checkpoints.push([view, await audit(alice)]);

  // Message list: sanitised markdown, the diagram drawn, the canvas card, the author's name.
  const hostile = await waitForMessage(alice, message.id);
  await alice.locator(`#msg-${diagram.id} .mermaid-container.mermaid-rendered, #msg-${diagram.id} .mermaid-container.mermaid-error`).waitFor();
  await (await waitForMessage(alice, card.id)).locator('.canvas-card-title', { hasText: NAMES.canvas }).waitFor();
  assert.match(await text(hostile), /raw link/);
  assert.ok((await text(hostile)).includes(NAMES.user), 'the author name reads as text');
  await checkpoint('message list');

  // Sidebar: the channel row, the canvases list and the workspace switcher.
  await alice.locator('#channels-list .channel-open', { hasText: NAMES.channel }).waitFor();
  await alice.locator('#canvas-list .canvas-item', { hasText: NAMES.canvas }).waitFor();
  assert.equal(await text(alice.locator('#ch-header-name')), NAMES.channel);
  await alice.locator('#ws-header').click();
  await alice.locator('#ws-dropdown .ws-item', { hasText: NAMES.workspace }).waitFor();
  await checkpoint('sidebar');
  await alice.keyboard.press('Escape');
  await alice.locator('#ws-dropdown.open').waitFor({ state: 'detached' });

  // Thread panel: the parent and the reply.
  await hostile.locator('.reply-link').click();
  await alice.locator('#thread-messages .thread-message:not(.thread-parent) .message-text', { hasText: 'hostile reply' }).waitFor();
  await checkpoint('thread');
  assert.ok((await text(alice.locator('#thread-panel'))).includes(NAMES.user));

  // Channel details and members.
  await alice.locator('.ch-header-info').click();
  const details = alice.locator('#channel-details-overlay');
  await details.locator('.dialog-row', { hasText: NAMES.user }).waitFor();
  assert.ok((await text(details)).includes(NAMES.description));
  await checkpoint('channel details');
  await details.getByRole('button', { name: 'Close' }).click();
  await alice.locator('#members-btn').click();
  const members = alice.locator('#members-modal');
  await members.locator('.dialog-row', { hasText: NAMES.user }).waitFor();
  assert.ok((await text(members)).includes(`Members of #${NAMES.channel}`));
  await checkpoint('members');
  await members.getByRole('button', { name: 'Close' }).click();

  // Browse channels: name and description.
  await alice.locator('button[title="Browse channels"]').click();
  const browse = alice.locator('#browse-modal');
  await browse.getByText(NAMES.description).waitFor();
  assert.ok((await text(browse)).includes(NAMES.channel));
  await checkpoint('browse');
  await alice.keyboard.press('Escape');
  await browse.waitFor({ state: 'detached' });

  // Search results: author, channel and text.
  await alice.keyboard.press('Control+k');
  const search = alice.locator('#search-modal');
  await search.getByRole('textbox', { name: 'Search messages' }).fill('hostile');
  const result = search.locator('.search-result', { hasText: 'raw link' });
  await result.waitFor();
  assert.ok((await text(result)).includes(`${NAMES.user} in #${NAMES.channel}`));
  await checkpoint('search');
  await search.getByRole('textbox').press('Escape');
  await search.waitFor({ state: 'detached' });

  // Pinned messages.
  await alice.locator('button[title="Pinned messages"]').click();
  const pinned = alice.locator('#pinned-modal');
  await pinned.locator(`[data-message-id="${message.id}"]`, { hasText: NAMES.user }).waitFor();
  await checkpoint('pinned');
  await alice.keyboard.press('Escape');
  await pinned.waitFor({ state: 'detached' });

  // Notifications: the mention of alice by the hostile user.
  await alice.locator('#notif-btn').click();
  const dropdown = alice.locator('#notif-dropdown');
  await dropdown.getByText(`${NAMES.user} mentioned you`).waitFor();
  await checkpoint('notifications');
  await alice.locator('#notif-btn').click();
  await dropdown.waitFor({ state: 'detached' });

  // Profile popover: name, alias and status text.
  await hostile.locator('[data-action="profile"]').first().click();
  const profile = alice.locator('#user-profile-popover');
  await profile.getByText(NAMES.alias).waitFor();
  assert.ok((await text(profile)).includes(NAMES.user));
  assert.ok((await text(profile)).includes(NAMES.status));
  await checkpoint('profile');
  await alice.locator('#messages-container').click({ position: { x: 5, y: 5 } });
  await profile.waitFor({ state: 'detached' });

  // Canvas picker and the canvas row's menu.
  await alice.locator('#channel-view button[title="Insert canvas"]').click();
  const picker = alice.locator('#canvas-picker-modal');
  await picker.locator('[data-pick]', { hasText: NAMES.canvas }).waitFor();
  await checkpoint('canvas picker');
  await picker.getByRole('button', { name: 'Cancel' }).click();
  await alice.locator('#canvas-list .canvas-item', { hasText: NAMES.canvas }).click({ button: 'right' });
  const menu = alice.locator('#canvas-context-menu');
  await menu.getByRole('menuitem', { name: 'Copy link' }).waitFor();
  await checkpoint('canvas menu');
  await alice.locator('#messages-container').click({ position: { x: 5, y: 5 } });
  await menu.waitFor({ state: 'detached' });

  // A new direct message: the suggestion list names the hostile user.
  await alice.locator('button[title="New direct message"]').click();
  const dm = alice.locator('#new-dm-modal');
  await dm.locator('#dm-search').fill('Eve');
  await dm.locator('#dm-suggestions [data-index]', { hasText: NAMES.user }).waitFor();
  await checkpoint('new direct message');

  await checkpoint('at the end');
  assert.deepEqual(breaches(checkpoints), []);
  assert.deepEqual(alice.errors, []);
});
