// The chat on a phone and in narrow windows: the sidebar as a drawer, a
// thread covering the channel with a way back, controls big enough for a
// finger, and nothing wider than the screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { accessibilityFindings, channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-phone-', (s, b) => { stack = s; browser = b; });

const PHONE = { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 };

const box = (page, selector) => page.locator(selector).first().evaluate((el) => {
  const r = el.getBoundingClientRect();
  return { left: r.left, right: r.right, width: r.width, height: r.height, visible: getComputedStyle(el).visibility !== 'hidden' && r.width > 0 };
});

// Visible controls of the page smaller than a finger (44 by 44 px).
function smallTargets(page) {
  return page.evaluate(() => {
    const controls = document.querySelectorAll('#app button, #app a[href], #app select, #app input[type="checkbox"], .modal-overlay button');
    return [...controls].filter((el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || getComputedStyle(el).visibility === 'hidden') return false;
      // Controls inside a collapsed or clipped part count only when shown.
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!hit || !(el.contains(hit) || hit.contains(el))) return false;
      return r.width < 44 || r.height < 44;
    }).map((el) => `${el.tagName.toLowerCase()}.${[...el.classList].join('.')} "${(el.getAttribute('aria-label') || el.title || el.textContent).trim()}" ${Math.round(el.getBoundingClientRect().width)}x${Math.round(el.getBoundingClientRect().height)}`);
  });
}

// Elements reaching past the window's right edge that no scrolling box of
// their own clips.
function overflowing(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const clipped = (el) => {
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        const o = getComputedStyle(p).overflowX;
        if (o !== 'visible') return p.getBoundingClientRect().right <= width + 0.5;
      }
      return false;
    };
    const out = [];
    document.querySelectorAll('body *').forEach((el) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.right <= width + 0.5 || getComputedStyle(el).visibility === 'hidden') return;
      if (!clipped(el)) out.push(`${el.tagName.toLowerCase()}#${el.id}.${[...el.classList].join('.')} right ${Math.round(r.right)}`);
    });
    return { scrollWidth: document.documentElement.scrollWidth, width, out };
  });
}

test('on a phone the sidebar is a drawer, a thread covers the channel, and every control takes a finger', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'phone');
  const other = await newChannel(stack, 'phone-other');
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'Lunch at noon? Reply in the thread please');
  await post(stack, 'bob', users.bob.id, other.channel.id, 'over here');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel), { contextOptions: PHONE });
  await waitForMessage(page, parent.id);

  // The channel has the screen; the sidebar waits behind a labelled button.
  const toggle = page.getByRole('button', { name: 'Channels and direct messages' }).first();
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');
  assert.equal((await box(page, '#app-sidebar')).visible, false);
  const composer = await box(page, '#channel-view .composer');
  assert.ok(composer.width >= 390 - 20, `composer ${composer.width} px wide`);
  assert.ok((await box(page, '#msg-input')).width >= 200);
  assert.ok((await box(page, '.ch-header-info')).width >= 200, 'the channel\'s name has room');
  assert.deepEqual(await smallTargets(page), []);
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(page), [], theme);
  }

  // The drawer opens over the channel; picking a conversation closes it.
  await toggle.tap();
  await page.locator('#app-sidebar').evaluate((el) => new Promise((resolve) => {
    const done = () => getComputedStyle(el).transform === 'none' || getComputedStyle(el).transform === 'matrix(1, 0, 0, 1, 0, 0)';
    if (done()) resolve(); else el.addEventListener('transitionend', resolve, { once: true });
  }));
  assert.equal(await toggle.getAttribute('aria-expanded'), 'true');
  assert.equal((await box(page, '#app-sidebar')).visible, true);
  assert.deepEqual(await smallTargets(page), []);
  assert.deepEqual(await accessibilityFindings(page), []);
  await page.locator(`#channels-list [data-channel-id="${other.channel.id}"] .channel-open`).tap();
  await page.waitForFunction((id) => window.state.currentChannel && window.state.currentChannel.id === id, other.channel.id);
  await page.waitForFunction(() => !document.getElementById('app').classList.contains('sidebar-open'));
  assert.equal(await toggle.getAttribute('aria-expanded'), 'false');

  // Back in the first channel: a tap on a message shows its actions.
  await toggle.tap();
  await page.locator(`#channels-list [data-channel-id="${channel.id}"] .channel-open`).tap();
  const message = await waitForMessage(page, parent.id);
  await message.locator('.message-text').tap();
  const reply = message.locator('[data-action="open-thread"][title="Reply in thread"]');
  await reply.waitFor();
  assert.deepEqual(await smallTargets(page), []);

  // The thread covers the channel; its reply box spans the width; Back returns.
  await reply.tap();
  await page.locator('#thread-panel').waitFor();
  const panel = await box(page, '#thread-panel');
  assert.equal(Math.round(panel.width), 390);
  assert.equal((await box(page, '#main-panel')).visible, false);
  assert.ok((await box(page, '#thread-panel .composer')).width >= 390 - 20);
  await page.locator('#thread-input').tap();
  await page.locator('#thread-input').fill('noon works');
  await page.locator('#thread-send-btn').tap();
  await page.locator('#thread-messages .message-text', { hasText: 'noon works' }).waitFor();
  assert.deepEqual(await smallTargets(page), []);
  const back = page.getByRole('button', { name: 'Back to the channel' });
  await back.tap();
  await page.locator('#thread-panel').waitFor({ state: 'hidden' });
  assert.equal((await box(page, '#main-panel')).visible, true);

  // And the main composer sends.
  await page.locator('#msg-input').tap();
  await page.locator('#msg-input').fill('sent from the phone');
  await page.locator('#send-btn').tap();
  await page.locator('#messages-list .message-text', { hasText: 'sent from the phone' }).waitFor();
  assert.deepEqual(page.errors, []);
});

test('at 320 px nothing reaches past the screen, dialogs included', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'narrow');
  const long = 'https://example.com/' + 'a-very-long-path-segment/'.repeat(8);
  await post(stack, 'bob', users.bob.id, channel.id, `a link that does not break: ${long}\n\n\`\`\`\nconst aVeryLongLineOfCode = "that goes on and on and on and on and on";\n\`\`\``);
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel),
    { contextOptions: { ...PHONE, viewport: { width: 320, height: 640 } } });
  await page.locator('#messages-list .message').first().waitFor();
  assert.deepEqual(await overflowing(page), { scrollWidth: 320, width: 320, out: [] });

  await page.getByRole('button', { name: 'Channels and direct messages' }).first().tap();
  await page.locator('#app-sidebar [title="Create channel"]').tap();
  await page.locator('#create-ch-modal').waitFor();
  assert.deepEqual(await overflowing(page), { scrollWidth: 320, width: 320, out: [] });
  assert.deepEqual(page.errors, []);
});

test('at 768 px an open thread covers the channel beside the sidebar, with a way back', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'tablet');
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'the parent');
  const page = await openChat(browser, stack, 'alice', `${channelHash(workspace, channel)}/thread/${parent.id}`,
    { contextOptions: { viewport: { width: 768, height: 900 } } });
  await page.locator('#thread-panel .thread-parent, #thread-messages .message').first().waitFor();
  const sidebar = await box(page, '#app-sidebar');
  const panel = await box(page, '#thread-panel');
  assert.equal(sidebar.visible, true);
  assert.equal(Math.round(panel.left), Math.round(sidebar.right));
  assert.equal(Math.round(panel.right), 768);
  assert.equal((await box(page, '#main-panel')).visible, false);
  assert.ok((await box(page, '#thread-input')).width >= 300);

  const back = page.getByRole('button', { name: 'Back to the channel' });
  await back.click();
  await page.locator('#thread-panel').waitFor({ state: 'hidden' });
  const main = await box(page, '#main-panel');
  assert.equal(main.visible, true);
  assert.ok(main.width >= 768 - 260);
  assert.equal(await page.evaluate(() => document.activeElement.id), `msg-${parent.id}`);
  assert.deepEqual(page.errors, []);
});
