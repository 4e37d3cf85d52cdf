// Message actions in the chat client against the real local stack: reactions,
// pins, inline edits, deletion and thread replies, each checked on screen and
// in the other user's page through the live events.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { answerConfirmation, channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-actions-', (s, b) => { stack = s; browser = b; });

test('react, pin, edit, reply in thread and delete reach both pages', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'actions');
  const hash = channelHash(workspace, channel);
  const mine = await post(stack, 'alice', users.alice.id, channel.id, 'original text');
  const alice = await openChat(browser, stack, 'alice', hash);
  const bob = await openChat(browser, stack, 'bob', hash);
  const onAlice = await waitForMessage(alice, mine.id);
  const onBob = await waitForMessage(bob, mine.id);

  // Reaction from the picker of the message's action bar.
  await onAlice.hover();
  await onAlice.locator('[data-action="react-picker"]').click();
  await alice.locator('#emoji-grid .emoji-btn', { hasText: '👍' }).first().click();
  await onAlice.locator('.reaction-chip.mine').getByText('👍 1').waitFor();
  await onBob.locator('.reaction-chip').getByText('👍 1').waitFor();
  // Clicking the chip takes it away again.
  await onAlice.locator('.reaction-chip').click();
  await onBob.locator('.reaction-chip').waitFor({ state: 'detached' });

  // Pin: toast, filled pin in the action bar, and the flag on the other page.
  await onAlice.hover();
  await onAlice.locator('[data-action="pin"]').click();
  await alice.locator('.toast').getByText('Message pinned').waitFor();
  await onAlice.locator('[data-action="pin"] .bi-pin-fill').waitFor({ state: 'attached' });
  await bob.waitForFunction((id) => state.messages.find((m) => m.id === id).pinned === true, mine.id);

  // Inline edit, saved with Enter.
  await onAlice.hover();
  await onAlice.locator('[data-action="edit"]').click();
  const editor = onAlice.locator('textarea.edit-input');
  await editor.fill('edited *text*');
  await editor.press('Enter');
  await alice.locator('.toast').getByText('Message updated').waitFor();
  await onAlice.locator('.message-text em').getByText('text').waitFor();
  await onBob.locator('.message-text em').getByText('text').waitFor();
  // Only the author has edit and delete actions.
  assert.equal(await onBob.locator('[data-action="edit"], [data-action="delete"]').count(), 0);

  // A reply from bob's thread panel: alice's reply badge counts it.
  await onBob.hover();
  await onBob.locator('[data-action="open-thread"]').click();
  await bob.locator('#thread-panel:not([hidden])').waitFor();
  await bob.locator('#thread-input').fill('a reply');
  await bob.locator('#thread-input').press('Enter');
  await bob.locator('#thread-messages .thread-message:not(.thread-parent) .message-text').getByText('a reply').waitFor();
  await onAlice.locator('.reply-link').getByText('1 reply').waitFor();

  // Delete after confirming (its reply goes too); gone from both pages.
  await onAlice.hover();
  await onAlice.locator('[data-action="delete"]').click();
  assert.equal((await answerConfirmation(alice)).heading, 'Delete this message and its 1 reply?');
  await alice.locator('.toast').getByText('Message deleted').waitFor();
  await onAlice.waitFor({ state: 'detached' });
  await onBob.waitFor({ state: 'detached' });
  assert.deepEqual([...alice.errors, ...bob.errors], []);
});

test('the composer formats the selection, completes mentions and edits the last own message with ArrowUp', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'composer');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const input = page.locator('#msg-input');

  await input.fill('make this bold');
  await input.evaluate((el) => el.setSelectionRange(10, 14));
  await page.locator('button[title="Bold"]').click();
  assert.equal(await input.inputValue(), 'make this **bold**');
  assert.deepEqual(await input.evaluate((el) => [el.selectionStart, el.selectionEnd]), [12, 16]);

  await input.fill('');
  await input.pressSequentially('hi @bo');
  await page.locator('#mention-popup.open .mention-item.active').getByText('bob', { exact: true }).waitFor();
  await input.press('Tab');
  assert.equal(await input.inputValue(), 'hi @bob ');
  assert.equal(await page.locator('#mention-popup.open').count(), 0);
  await input.press('Enter');
  const sent = await page.waitForFunction(() => state.messages.find((m) => m.content === 'hi @bob')?.id);
  const el = await waitForMessage(page, await sent.jsonValue());
  assert.equal(await el.locator('span.mention').textContent(), '@bob');

  // ArrowUp in the empty composer edits the newest own message; Escape cancels.
  await post(stack, 'bob', users.bob.id, channel.id, 'not yours');
  await page.locator('#messages-list .message').nth(1).waitFor();
  await input.press('ArrowUp');
  await el.locator('textarea.edit-input').waitFor();
  assert.equal(await el.locator('textarea.edit-input').inputValue(), 'hi @bob');
  await el.locator('textarea.edit-input').press('Escape');
  await el.locator('span.mention').waitFor();
  assert.deepEqual(page.errors, []);
});
