// The chat page's layout, keyboard use and accessibility against the real
// local stack, and the scoped style sheet (css/chat.css) that lets another
// page embed the client.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { accessibilityFindings, channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-layout-', (s, b) => { stack = s; browser = b; });

const FENCE = '```';

// A channel with a bit of everything the message list draws.
async function busyChannel(label) {
  const made = await newChannel(stack, label);
  const { channel, users } = made;
  const file = await stack.call('alice', 'attachment.upload', { filename: 'notes.txt', data: Buffer.from('hi').toString('base64'), mime_type: 'text/plain' });
  const first = await post(stack, 'alice', users.alice.id, channel.id, `**Plan** for @bob:\n\n${FENCE}js\nconst x = 1;\n${FENCE}\n\n- one\n- two`, { attachment_ids: [file.id] });
  await stack.call('bob', 'message.toggle_react', { message_id: first.id, user_id: users.bob.id, emoji: '👍' });
  await post(stack, 'bob', users.bob.id, channel.id, 'a reply in the thread', { thread_id: first.id });
  made.last = await post(stack, 'bob', users.bob.id, channel.id, 'sounds good, see [canvas:1]');
  made.first = first;
  return made;
}

test('the "New messages" button stays in view while the list is scrolled back', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'scroll');
  for (let i = 0; i < 40; i++) await post(stack, 'bob', users.bob.id, channel.id, `message ${i}\n\nwith a second paragraph`);
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const button = page.locator('#scroll-bottom-btn');
  assert.equal(await button.isHidden(), true);

  await page.evaluate(() => { const c = document.getElementById('messages-container'); c.scrollTop = -c.scrollHeight; });
  await button.waitFor();
  const placement = await button.evaluate((el) => {
    const box = el.getBoundingClientRect();
    const list = document.getElementById('messages-container').getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return { onTop: el.contains(hit), inside: box.top >= list.top && box.bottom <= list.bottom && box.right <= list.right };
  });
  assert.deepEqual(placement, { onTop: true, inside: true });
  await button.click();
  await button.waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.getElementById('messages-container').scrollTop), 0);
  assert.deepEqual(page.errors, []);
});

// Computed styles that show whether a rule applied, for every element of the client.
function snapshotStyles() {
  const properties = ['display', 'position', 'flex-direction', 'overflow-y', 'color', 'background-color', 'font-size',
    'font-weight', 'font-family', 'z-index', 'visibility', 'border-top-color', 'border-top-width', 'cursor', 'padding-left',
    'border-radius', 'opacity', 'box-sizing', 'white-space'];
  const elements = document.querySelectorAll('#app, #app *, #emoji-picker, #emoji-picker *, #user-picker, #user-picker *, ' +
    '#canvas-picker-modal, #canvas-picker-modal *, .context-menu, .context-menu *');
  const out = {};
  elements.forEach((el, i) => {
    const style = getComputedStyle(el);
    out[`${i} ${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''}.${[...el.classList].join('.')}`] =
      properties.map((p) => `${p}: ${style.getPropertyValue(p)}`).join('; ');
  });
  return out;
}

function differences(a, b) {
  const keys = [...new Set([...Object.keys(a), ...Object.keys(b)])];
  return keys.filter((k) => a[k] !== b[k]).map((k) => `${k}\n  page:     ${a[k]}\n  embedded: ${b[k]}`);
}

test('a host page that embeds the client with css/chat.css gets the same styles as the chat page', async () => {
  const { workspace, channel, first } = await busyChannel('embed');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await page.locator(`#msg-${first.id} .reaction-chip`).waitFor();
  await page.locator('#msg-input').pressSequentially('@b');
  await page.locator('#mention-popup.open').waitFor();
  await page.evaluate(() => { toggleSection('dm-list'); });
  await page.locator(`#msg-${first.id}`).click({ button: 'right' });
  await page.locator('#msg-context-menu').waitFor();

  // Hover states follow the pointer: keep it on a part that has none.
  const restPointer = () => page.mouse.move(2, (page.viewportSize()?.height ?? 720) - 2);
  await restPointer();
  const original = {};
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    original[theme] = await page.evaluate(snapshotStyles);
  }

  // The host: the client's markup inside an <app> element, the page's own
  // style sheet gone and the scoped one linked instead.
  await page.evaluate(async (href) => {
    document.head.querySelector('style').remove();
    const host = document.createElement('app');
    for (const id of ['app', 'emoji-picker', 'user-picker', 'canvas-picker-modal']) host.appendChild(document.getElementById(id));
    host.appendChild(document.getElementById('msg-context-menu'));
    document.body.prepend(host);
    const frame = document.createElement('style');
    frame.textContent = 'html, body { height: 100%; margin: 0; }';
    document.head.appendChild(frame);
    const link = document.createElement('link');
    link.rel = 'stylesheet';
    link.href = href;
    await new Promise((resolve, reject) => { link.onload = resolve; link.onerror = reject; document.head.appendChild(link); });
  }, `${UI_PATH}/static/css/chat.css`);

  await page.mouse.move(300, 300);
  await restPointer();
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(differences(original[theme], await page.evaluate(snapshotStyles)), [], theme);
  }
  // Without a theme on the root the host gets the light palette.
  await page.evaluate(() => document.documentElement.removeAttribute('data-bs-theme'));
  assert.deepEqual(differences(original.light, await page.evaluate(snapshotStyles)), [], 'no theme');

  // Floating layers made after start-up go into the host's element.
  await page.keyboard.press('Escape');
  await page.locator(`#msg-${first.id}`).click({ button: 'right' });
  await page.locator('#msg-context-menu .context-item').getByText('Pin message').click();
  const toast = page.locator('app > .toast').getByText('Message pinned');
  await toast.waitFor();
  assert.equal(await toast.evaluate((el) => getComputedStyle(el).position), 'fixed');
  assert.deepEqual(page.errors, []);
});

test('the chat page has no accessibility findings of moderate impact or worse, with a thread and dialogs open too, in both themes', async () => {
  const { workspace, channel, first } = await busyChannel('a11y');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await page.locator(`#msg-${first.id} .reaction-chip`).waitFor();
  // Moderate findings too: a page without its level-one heading, or a
  // dialog's heading that skips a level, reads badly in a heading list.
  const check = async (what) => {
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
      assert.deepEqual(await accessibilityFindings(page, { moderate: true }), [], `${what}, ${theme}`);
    }
  };
  await check('channel view');

  await page.locator(`#msg-${first.id} .reply-link`).click();
  await page.locator('#thread-messages .thread-divider').getByText('1 reply').waitFor();
  await check('thread open');

  await page.locator('button[title="Keyboard shortcuts"]').click();
  await page.locator('#shortcuts-modal').waitFor();
  await check('shortcut dialog');
  await page.keyboard.press('Escape');
  await page.locator('#shortcuts-modal').waitFor({ state: 'detached' });

  // A dialog with a section heading of its own.
  await page.locator('button[title="Channel details"]').click();
  await page.locator('#channel-details-overlay').getByRole('heading', { name: 'Members' }).waitFor();
  await check('channel details');
  assert.deepEqual(page.errors, []);
});

test('keyboard alone: layers trap and return focus, Escape closes the topmost one, mention keys stop at the ends', async () => {
  const { workspace, channel, last } = await busyChannel('keys');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await waitForMessage(page, last.id);
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.title || document.activeElement.textContent.trim());

  // A dialog keeps Tab inside and gives focus back when Escape closes it.
  await page.locator('button[title="Keyboard shortcuts"]').focus();
  await page.keyboard.press('Enter');
  await page.locator('#shortcuts-modal').waitFor();
  assert.equal(await focused(), 'Close');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Close');
  await page.keyboard.press('Escape');
  await page.locator('#shortcuts-modal').waitFor({ state: 'detached' });
  assert.equal(await focused(), 'Keyboard shortcuts');

  // The emoji picker over the open thread: Escape closes the picker first.
  // Tab goes from a message into its actions.
  await page.locator(`#msg-${last.id}`).focus();
  for (let i = 0; i < 6 && (await focused()) !== 'Reply in thread'; i++) await page.keyboard.press('Tab');
  assert.equal(await focused(), 'Reply in thread');
  await page.keyboard.press('Enter');
  await page.locator('#thread-panel:not([hidden])').waitFor();
  await page.locator('#thread-panel button[title="Emoji"]').focus();
  await page.keyboard.press('Enter');
  await page.locator('#emoji-picker:not([hidden])').waitFor();
  assert.equal(await focused(), 'emoji-search');
  await page.keyboard.press('Escape');
  await page.locator('#emoji-picker').waitFor({ state: 'hidden' });
  assert.equal(await focused(), 'Emoji');
  await page.keyboard.press('Escape');
  await page.locator('#thread-panel').waitFor({ state: 'hidden' });

  // The mention list's highlight stops at its first and last entries.
  const input = page.locator('#msg-input');
  await input.focus();
  await input.pressSequentially('hi @');
  await page.locator('#mention-popup.open').waitFor();
  const active = () => page.evaluate(() => [...document.querySelectorAll('#mention-popup .mention-item')].findIndex((el) => el.classList.contains('active')));
  const count = await page.locator('#mention-popup .mention-item').count();
  assert.ok(count >= 3, `${count} users listed`);
  await input.press('ArrowUp');
  assert.equal(await active(), 0);
  for (let i = 0; i < count + 2; i++) await input.press('ArrowDown');
  assert.equal(await active(), count - 1);
  await input.press('ArrowUp');
  assert.equal(await active(), count - 2);
  assert.equal(await input.getAttribute('aria-activedescendant'), `mention-option-${count - 2}`);
  await input.press('Escape');
  await page.locator('#mention-popup.open').waitFor({ state: 'detached' });

  // A channel opens from the sidebar with the keyboard.
  const general = await page.evaluate(() => state.channels.find((c) => c.name === 'general').id);
  await page.locator(`#channels-list [data-action="open-channel"][data-channel-id="${general}"]`).focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction((id) => state.currentChannel.id === id, general);
  assert.deepEqual(page.errors, []);
});

test('without an identity from the router the identity picker asks, by keyboard too, and Escape does not dismiss it', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
  const page = await context.newPage();
  // As in development mode: the backend knows no caller.
  await page.route('**/rpc', async (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    if (body.method !== 'user.me') return route.continue();
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: 1, result: { authenticated: false } }) });
  });
  await page.goto(stack.chatUrl);
  const picker = page.locator('#user-picker');
  await picker.locator('.user-picker-row').first().waitFor();
  assert.equal(await page.evaluate(() => document.activeElement.classList.contains('user-picker-row')), true);
  await page.keyboard.press('Escape');
  assert.equal(await picker.isVisible(), true);

  await page.locator('#user-picker .user-picker-row', { hasText: 'bob' }).focus();
  await page.keyboard.press('Enter');
  await page.locator('#sidebar-user').getByText('bob', { exact: true }).waitFor();
  assert.equal(await picker.isHidden(), true);
  assert.equal(await page.evaluate(() => localStorage.getItem('vorn-collab-user-id')), String(await page.evaluate(() => state.currentUser.id)));
});
