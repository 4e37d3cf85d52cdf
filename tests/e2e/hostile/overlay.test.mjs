// A message that tries to restyle the page around it: a <style> element, a
// style attribute and framework classes that would lay a full-window "sign in
// again" link over the page. In /admin's messages tab and in the chat the
// text stays inside its card and the page's own controls stay usable.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/hostile/overlay.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';
import { openDashboard } from '../support/dashboard.mjs';

let stack, browser;
useChatStack('vorn-overlay-', (s, b) => { stack = s; browser = b; });

const OVERLAY = [
  'overlay probe',
  '<style>.nav-tabs, .sidebar, header { display: none !important } body { background: #fff }</style>',
  '<a href="https://sign-in.example.invalid/" class="position-fixed top-0 start-0 w-100 h-100 z-3"',
  ' style="position:fixed;inset:0;z-index:2147483647;display:block;background:#fff;font-size:64px">',
  'Session expired. Sign in again</a>',
].join('');

// What the page shows at a control's centre is the control itself; no style
// element or style attribute came from the message, and every box of the
// message's text lies within its card.
const pageState = (page, { card, text, controls }) => page.evaluate(({ card, text, controls }) => {
  const box = document.querySelector(card);
  const content = box.querySelector(text);
  const inside = (outer, inner) => inner.left >= outer.left - 1 && inner.top >= outer.top - 1
    && inner.right <= outer.right + 1 && inner.bottom <= outer.bottom + 1;
  const cardRect = box.getBoundingClientRect();
  const covered = controls.filter((selector) => {
    const el = document.querySelector(selector);
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !(hit && (el === hit || el.contains(hit)));
  });
  return {
    styles: content.querySelectorAll('style, [style]').length,
    outside: [...content.querySelectorAll('*')].filter((el) => !inside(cardRect, el.getBoundingClientRect())).length,
    covered,
    text: content.textContent,
  };
}, { card, text, controls });

test('a message cannot cover /admin or the chat with its own styling', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'overlay');
  const message = await post(stack, 'bob', users.bob.id, channel.id, OVERLAY);

  const admin = await openDashboard(browser, stack, { hash: '#messages' });
  await admin.locator(`#msg-ws-select option[value="${workspace.id}"]`).waitFor({ state: 'attached' });
  await admin.selectOption('#msg-ws-select', String(workspace.id));
  await admin.locator(`#msg-ch-select option[value="${channel.id}"]`).waitFor({ state: 'attached' });
  await admin.selectOption('#msg-ch-select', String(channel.id));
  const card = `#tab-messages .msg-card[data-id="${message.id}"]`;
  await admin.locator(card, { hasText: 'overlay probe' }).waitFor();
  const tabs = ['overview', 'workspaces', 'channels', 'users', 'messages', 'documents', 'groups', 'api-docs']
    .map((name) => `[data-tab="${name}"]`);
  const dashboard = await pageState(admin, { card, text: '.msg-content', controls: ['#theme-toggle', ...tabs] });
  assert.deepEqual(dashboard.covered, [], 'tabs and theme toggle are not covered');
  assert.equal(dashboard.styles, 0, 'no style element or attribute from the message');
  assert.equal(dashboard.outside, 0, 'the message stays inside its card');
  assert.match(dashboard.text, /Session expired\. Sign in again/);
  // The tab bar still answers a click.
  await admin.click('[data-tab="documents"]');
  await admin.locator('#tab-documents').waitFor({ state: 'visible' });
  assert.deepEqual(admin.errors, []);

  const chat = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await waitForMessage(chat, message.id);
  const inChat = await pageState(chat, {
    card: `#msg-${message.id}`,
    text: '.message-text',
    controls: ['#ch-header-name', '#send-btn', '#sidebar-nav'],
  });
  assert.deepEqual(inChat.covered, [], 'header, send button and sidebar are not covered');
  assert.equal(inChat.styles, 0, 'no style element or attribute from the message');
  assert.equal(inChat.outside, 0, 'the message stays inside its card');
  assert.deepEqual(chat.errors, []);
});
