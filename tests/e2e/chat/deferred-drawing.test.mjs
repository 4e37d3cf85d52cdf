// Code and diagrams of a channel's older messages are drawn after the newest
// (when they near the view, or in idle time), and then look exactly as if
// drawn at once. Run: VORN_BUILD_DIR=build node --test tests/e2e/chat/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-deferred-', (s, b) => { stack = s; browser = b; });

const FENCE = '```';
const CODE = `${FENCE}javascript\nconst answer = 42;\nfunction f() { return answer; }\n${FENCE}`;
const DIAGRAM = `${FENCE}mermaid\ngraph TD\n  A[Browser] --> B(Service)\n${FENCE}`;

test('older code and diagrams are drawn later, the same as the newest', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'deferred');
  // The oldest message's code and diagram are far from the view on opening;
  // the newest holds the same text.
  const oldest = await post(stack, 'bob', users.bob.id, channel.id, `${CODE}\n\n${DIAGRAM}`);
  for (let i = 0; i < 40; i++) await post(stack, 'carol', users.carol.id, channel.id, `filler ${i}`);
  const newest = await post(stack, 'bob', users.bob.id, channel.id, `${CODE}\n\n${DIAGRAM}`);

  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const drawn = (id) => page.waitForFunction((msgId) => {
    const el = document.getElementById(`msg-${msgId}`);
    return el && el.querySelector('pre > code .hljs-keyword') && el.querySelector('.mermaid-container > svg');
  }, id);
  await drawn(newest.id);
  await drawn(oldest.id);
  const code = (id) => page.locator(`#msg-${id} pre > code`).evaluate((el) => ({ className: el.className, html: el.innerHTML, pending: el.hasAttribute('data-highlight') }));
  assert.deepEqual(await code(oldest.id), await code(newest.id));
  const older = await waitForMessage(page, oldest.id);
  await older.scrollIntoViewIfNeeded();
  assert.equal(await older.locator('.mermaid-container > svg').count(), 1);
  assert.deepEqual(page.errors, []);
});
