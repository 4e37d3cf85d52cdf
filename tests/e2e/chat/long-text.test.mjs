// A message whose markdown would cost seconds (a 190 KB run of "*a", a
// 190 KB table) is drawn as plain text, on opening the channel and when it
// arrives live, and formatted only when the reader asks ("Show formatted"),
// away from the page and within a time limit.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/chat/long-text.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-long-text-', (s, b) => { stack = s; browser = b; });

const SIZE = 190 * 1024;
const STARS = '*a'.repeat(SIZE / 2);
const row = '| cell | another cell | third |\n';
const TABLE = `| a | b | c |\n|---|---|---|\n${row.repeat(Math.ceil(SIZE / row.length))}`;

const shownPlain = (locator) => locator.evaluate((el) => ({
  plain: !!el.querySelector('.markdown-long-text'),
  length: (el.querySelector('.markdown-long-text')?.textContent ?? '').length,
  formatted: el.querySelectorAll('em, table').length,
}));

test('190 KB of "*a" and a 190 KB table are drawn plain, on opening and live; "Show formatted" formats within a limit', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'long');
  const stars = await post(stack, 'bob', users.bob.id, channel.id, STARS);
  const short = await post(stack, 'bob', users.bob.id, channel.id, 'short *text* stays formatted');
  const chat = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const starsText = (await waitForMessage(chat, stars.id)).locator('.message-text');
  assert.deepEqual(await shownPlain(starsText), { plain: true, length: STARS.length, formatted: 0 });
  assert.equal(await (await waitForMessage(chat, short.id)).locator('.message-text em').textContent(), 'text');

  const table = await post(stack, 'bob', users.bob.id, channel.id, TABLE);
  const tableText = (await waitForMessage(chat, table.id)).locator('.message-text');
  assert.deepEqual(await shownPlain(tableText), { plain: true, length: TABLE.length, formatted: 0 });

  // A worker that never answers stands for a text that takes too long: the
  // page gives up on it and says so, and the text stays plain.
  await chat.route('**/static/js/markdown-worker.js', (route) => route.fulfill({
    contentType: 'text/javascript', body: 'self.onmessage = function () {};',
  }));
  await starsText.getByRole('button', { name: 'Show formatted' }).click();
  await starsText.getByText('This message takes too long to format; it stays plain text.').waitFor();
  assert.deepEqual(await shownPlain(starsText), { plain: true, length: STARS.length, formatted: 0 });
  await chat.unroute('**/static/js/markdown-worker.js');

  // The real worker formats the table; the page sanitises and draws it.
  await tableText.getByRole('button', { name: 'Show formatted' }).click();
  await tableText.locator('table').waitFor();
  assert.equal(await tableText.locator('.markdown-long-text').count(), 0);
  assert.ok(await tableText.locator('tbody tr').count() > 6000);
  assert.deepEqual(chat.errors, []);
});
