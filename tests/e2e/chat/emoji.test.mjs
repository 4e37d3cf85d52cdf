// Emoji by name (names from emojibase-data): the picker's search, its
// frequently used emoji and skin tones, :shortcodes: drawn as emoji, and ":"
// with two letters completed in the composer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-emoji-', (s, b) => { stack = s; browser = b; });

const plain = (text) => String(text).replace(/\uFE0F/g, '');
const FENCE = '```';

async function openPicker(page) {
  await page.locator('#channel-view .composer [title="Emoji"]').click();
  await page.locator('#emoji-picker').waitFor();
  await page.locator('#emoji-tones').waitFor();   // the names are here
}

const firstFound = async (page, query) => {
  await page.locator('#emoji-search').fill(query);
  const first = page.locator('#emoji-grid .emoji-btn').first();
  await first.waitFor();
  return plain(await first.getAttribute('data-emoji'));
};

test('the picker finds emoji by name and keyword, remembers the used ones and keeps a skin tone', async () => {
  const { workspace, channel } = await newChannel(stack, 'picker');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await openPicker(page);
  for (const [query, expected] of [['fire', '🔥'], ['tada', '🎉'], ['party', '🎉'], ['thumbsup', '👍']]) {
    assert.equal(await firstFound(page, query), expected, query);
  }
  await page.locator('#emoji-search').fill('smile');
  await page.locator('#emoji-grid .emoji-btn[data-emoji="😄"]').waitFor();
  await page.locator('#emoji-search').fill('nothing like this');
  await page.locator('#emoji-grid').getByText('No emoji found').waitFor();

  await page.locator('#emoji-search').fill('fire');
  await page.locator('#emoji-grid .emoji-btn').first().click();
  await page.locator('#emoji-picker').waitFor({ state: 'hidden' });
  assert.equal(plain(await page.locator('#msg-input').inputValue()), '🔥');

  // Frequently used comes first next time.
  await openPicker(page);
  // textContent: a group's label may not be laid out yet (groups are drawn only near the view).
  assert.equal(await page.locator('#emoji-grid .emoji-category').first().textContent(), 'Frequently used');
  assert.equal(plain(await page.locator('#emoji-grid .emoji-btn').first().getAttribute('data-emoji')), '🔥');

  // A skin tone applies to the emoji that have them, and stays chosen.
  await page.getByRole('button', { name: 'Dark skin tone', exact: true }).click();
  assert.equal(await firstFound(page, 'wave'), '👋🏿');
  assert.equal(await firstFound(page, 'fire'), '🔥');
  await page.keyboard.press('Escape');
  await openPicker(page);
  assert.equal(await page.getByRole('button', { name: 'Dark skin tone', exact: true }).getAttribute('aria-pressed'), 'true');
  assert.equal(await firstFound(page, 'wave'), '👋🏿');
  assert.deepEqual(page.errors, []);
});

test(':shortcodes: in messages are drawn as emoji, in code they stay as typed', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'shortcodes');
  const message = await post(stack, 'bob', users.bob.id, channel.id, `hello :wave: :tada: and :nosuchcode:\n\n${FENCE}\n:wave: in code\n${FENCE}`);
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const shown = await waitForMessage(page, message.id);
  const text = shown.locator('.message-text p').first();
  await page.waitForFunction((id) => /👋/.test(document.querySelector(`#msg-${id} .message-text p`).textContent), message.id);
  assert.equal(plain(await text.innerText()), 'hello 👋 🎉 and :nosuchcode:');
  assert.equal((await shown.locator('pre code').innerText()).trim(), ':wave: in code');

  // A live one too.
  const live = await post(stack, 'bob', users.bob.id, channel.id, 'nice :fire:');
  const arrived = await waitForMessage(page, live.id);
  assert.equal(plain(await arrived.locator('.message-text').innerText()), 'nice 🔥');
  assert.deepEqual(page.errors, []);
});

test('":" and two letters offer completions in the composer', async () => {
  const { workspace, channel } = await newChannel(stack, 'complete');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const input = page.locator('#msg-input');
  await input.pressSequentially('so :f');
  assert.equal(await page.locator('#mention-popup.open').count(), 0, 'one letter is not enough');
  await input.pressSequentially('ir');
  const popup = page.locator('#mention-popup');
  await popup.locator('.mention-item', { hasText: ':fire:' }).waitFor();
  assert.ok((await popup.locator('.mention-item').count()) <= 6);
  assert.equal(await popup.locator('.mention-item').first().locator('.mention-name').innerText(), ':fire:');
  await input.press('Enter');
  assert.equal(plain(await input.inputValue()), 'so 🔥');
  await page.locator('#mention-popup.open').waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});
