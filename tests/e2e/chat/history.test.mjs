// A channel's whole history within reach, against the real local stack:
// scrolling back page by page to the first message, a backend that cannot
// page, search results, links and thread replies opened in their context,
// searches by filters alone, and the first unread message far back.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accessibilityFindings, channelHash, newChannel, openChat, post, recordRpc, useChatStack, waitForMessage,
} from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-history-', (s, b) => { stack = s; browser = b; });

// Posts `count` messages as `user` (default carol), in order; returns them.
async function postMany(ch, count, prefix, user = 'carol') {
  const out = [];
  for (let i = 0; i < count; i++) out.push(await post(stack, user, ch.users[user].id, ch.channel.id, `${prefix} ${i}`));
  return out;
}

function markRead(ch, user, message) {
  return stack.call(user, 'read.mark', { channel_id: ch.channel.id, user_id: ch.users[user].id, last_read_msg: message.id });
}

// Bob, who has read everything up to `newest`, opens the channel on its
// newest page.
async function openAsBob(ch, newest) {
  await markRead(ch, 'bob', newest);
  const page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel));
  await waitForMessage(page, newest.id);
  return page;
}

const loadedIds = (page) => page.evaluate(() => state.messages.map((m) => m.id));

// Where a message's top is once layout has settled: the same in two frames
// in a row (blocks coming into view are laid out a frame after they do). At
// most 120 frames are waited for.
const settledTop = (page, id) => page.evaluate((msgId) => new Promise((resolve) => {
  let last = null, frames = 0;
  const step = () => {
    const y = document.getElementById('msg-' + msgId).getBoundingClientRect().top;
    if (y === last || ++frames > 120) resolve(y);
    else { last = y; requestAnimationFrame(step); }
  };
  requestAnimationFrame(step);
}), id);

const scrollToTop = (page) => page.evaluate(() => {
  const c = document.getElementById('messages-container');
  c.scrollTop = -c.scrollHeight;
});

// Holds the page's message.list calls that ask for older messages until
// released, so that what the page shows meanwhile can be looked at.
async function holdOlderPages(page) {
  const held = [];
  let waiting = null;
  await page.route('**/rpc', (route) => {
    const body = JSON.parse(route.request().postData() || '{}');
    if (body.method !== 'message.list' || body.params.before_id === undefined) return route.continue();
    held.push(route);
    if (waiting) { waiting(); waiting = null; }
    return undefined;
  });
  return {
    next: () => (held.length > 0 ? Promise.resolve() : new Promise((resolve) => { waiting = resolve; })),
    release: () => { held.splice(0).forEach((r) => r.continue()); },
  };
}

test('scrolling up loads older pages in place, back to the first of 300 messages', async () => {
  const ch = await newChannel(stack, 'scrollback');
  const all = await postMany(ch, 300, 'old');
  const page = await openAsBob(ch, all[299]);
  assert.equal((await loadedIds(page)).length, 100, 'the newest page first');
  const edge = page.locator('#history-edge');
  assert.equal(await edge.textContent(), '', 'no beginning before the first message is loaded');

  const hold = await holdOlderPages(page);
  for (let pages = 1; pages < 3; pages++) {
    const before = (await loadedIds(page)).length;
    const asked = hold.next();
    await scrollToTop(page);
    await asked;
    await page.locator('#history-edge', { hasText: 'Loading older messages…' }).waitFor();
    // The messages shown stay where they are when the page lands (the
    // oldest may be drawn again without its header, after its predecessor).
    const second = (await loadedIds(page))[1];
    const at = await settledTop(page, second);
    hold.release();
    await page.waitForFunction((n) => state.messages.length > n, before);
    const now = await settledTop(page, second);
    assert.ok(Math.abs(now - at) < 1, `page ${pages}: the view did not jump (${at} → ${now})`);
  }
  // The last page is short: the channel's beginning is reached and said.
  await scrollToTop(page);
  await hold.next();
  hold.release();
  await page.locator('#history-edge.beginning', { hasText: `This is the beginning of #${ch.channel.name}` }).waitFor();
  await waitForMessage(page, all[0].id);
  assert.deepEqual(await loadedIds(page), all.map((m) => m.id), 'every message once, in order');
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(page, { moderate: true }), [], `the beginning, ${theme}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a long read back keeps at most 500 messages, and the way down loads them again', async () => {
  const ch = await newChannel(stack, 'bounded');
  const all = await postMany(ch, 640, 'long');
  const page = await openAsBob(ch, all[639]);
  // Drawn messages and loaded ones are the same, contiguous and in order.
  const consistent = () => page.evaluate(() => {
    const drawn = [...document.querySelectorAll('#messages-list [data-msg-id]')].map((el) => Number(el.dataset.msgId));
    return JSON.stringify(drawn) === JSON.stringify(state.messages.map((m) => m.id)) ? drawn : null;
  });
  const ids = all.map((m) => m.id);
  const contiguous = (shown) => shown && JSON.stringify(shown) === JSON.stringify(ids.slice(ids.indexOf(shown[0]), ids.indexOf(shown[0]) + shown.length));
  for (;;) {
    const oldest = (await loadedIds(page))[0];
    if (await page.locator('#history-edge.beginning').count()) break;
    await scrollToTop(page);
    await page.waitForFunction((id) => state.messages[0].id !== id || document.querySelector('#history-edge.beginning'), oldest);
    const shown = await consistent();
    assert.ok(contiguous(shown), 'the loaded stretch is whole');
    assert.ok(shown.length <= 500, `at most 500 loaded, not ${shown.length}`);
  }
  assert.equal((await loadedIds(page))[0], all[0].id);
  assert.ok(!(await loadedIds(page)).includes(all[639].id), 'the newest fell out');
  const present = page.locator('#scroll-bottom-btn', { hasText: 'Jump to present' });
  await present.waitFor();
  // Down again: the newer pages come back until the present.
  // Each round reads the loaded ids once: a page may land between two reads.
  for (let shown = await loadedIds(page); !shown.includes(all[639].id); shown = await loadedIds(page)) {
    const newest = shown.at(-1);
    await page.evaluate(() => { document.getElementById('messages-container').scrollTop = 0; });
    await page.waitForFunction((id) => state.messages.at(-1).id !== id, newest);
    assert.ok(contiguous(await consistent()), 'the loaded stretch is whole on the way down');
  }
  await present.waitFor({ state: 'hidden' });
  assert.equal((await loadedIds(page)).length, 500);
  assert.deepEqual(page.errors, []);
});

test('"Jump to date" opens the channel at the first message from that day on', async () => {
  const ch = await newChannel(stack, 'dated');
  const all = await postMany(ch, 150, 'dated');
  const page = await openAsBob(ch, all[149]);
  await page.locator('.header-btn[title="Jump to date"]').click();
  await page.locator('#jump-date-input').fill('2000-01-01');
  await page.locator('#jump-date-modal .modal-btn.primary').click();
  await page.locator(`#msg-${all[0].id}.highlight`).waitFor();
  await page.locator('#history-edge.beginning').waitFor();
  // A date: search does the same, from the present.
  await page.locator('#scroll-bottom-btn', { hasText: 'Jump to present' }).click();
  await page.locator('#history-edge.beginning').waitFor({ state: 'detached' });
  await page.keyboard.press('Control+k');
  await page.locator('#search-input').fill('date:2000-01-01');
  await page.locator('#search-results [data-jump-day="2000-01-01"]', { hasText: `Open #${ch.channel.name} at 2000-01-01` }).click();
  await page.locator(`#msg-${all[0].id}.highlight`).waitFor();
  assert.deepEqual(page.errors, []);
});

test('a backend that ignores the older anchor is asked once, and the page says so', async () => {
  const ch = await newChannel(stack, 'nopaging');
  const all = await postMany(ch, 120, 'flat');
  await markRead(ch, 'bob', all[119]);
  const page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel), {
    prepare: (p) => p.route('**/rpc', (route) => {
      const body = JSON.parse(route.request().postData() || '{}');
      if (body.method !== 'message.list' || body.params.before_id === undefined) return route.continue();
      delete body.params.before_id;  // as a backend without the parameter reads it
      return route.continue({ postData: JSON.stringify(body) });
    }),
  });
  const calls = recordRpc(page);
  await waitForMessage(page, all[119].id);
  await scrollToTop(page);
  await page.locator('#history-edge', { hasText: 'Older messages are not available here.' }).waitFor();
  await scrollToTop(page);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(calls.filter((c) => c.method === 'message.list' && c.params.before_id !== undefined).length, 1);
  assert.equal((await loadedIds(page)).length, 100, 'nothing doubled');
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(page, { moderate: true }), [], `the notice, ${theme}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a search result, a link and a pinned message older than 100 open in context; a thread reply in its thread', async () => {
  const ch = await newChannel(stack, 'context');
  const word = `ctx${process.pid}x${Date.now() % 100000}`;
  const all = await postMany(ch, 250, word);
  const reply = await post(stack, 'alice', ch.users.alice.id, ch.channel.id, `${word} answer in a thread`, { thread_id: all[30].id });
  await stack.call('alice', 'message.pin', { id: all[60].id });
  const page = await openAsBob(ch, all[249]);
  const present = page.locator('#scroll-bottom-btn', { hasText: 'Jump to present' });

  // A search result far back: its page, highlighted, with messages around it.
  await page.keyboard.press('Control+k');
  await page.locator('#search-input').fill(`${word} 12`);
  await page.locator(`#search-results [data-message-id="${all[12].id}"]`).click();
  await page.locator(`#msg-${all[12].id}.highlight`).waitFor();
  const ids = await loadedIds(page);
  assert.ok(ids.includes(all[0].id) && ids.includes(all[40].id) && !ids.includes(all[249].id), 'the page around it');
  assert.equal(await page.locator('#history-edge.beginning').count(), 1, 'its page reaches the first message');
  // The list pages forward from there, and "Jump to present" returns.
  await present.waitFor();
  await page.evaluate(() => { document.getElementById('messages-container').scrollTop = 0; });
  await page.waitForFunction((id) => state.messages.some((m) => m.id === id), all[150].id);
  await present.click();
  await waitForMessage(page, all[249].id);
  await present.waitFor({ state: 'hidden' });
  assert.equal((await loadedIds(page)).at(-1), all[249].id);

  // A live message waits while an older stretch is shown, and is there on return.
  await page.keyboard.press('Control+k');
  await page.locator('#search-input').fill(`${word} 70`);
  await page.locator(`#search-results [data-message-id="${all[70].id}"]`).click();
  await page.locator(`#msg-${all[70].id}.highlight`).waitFor();
  const seq = await page.evaluate(() => state.lastSeq);
  const live = await post(stack, 'carol', ch.users.carol.id, ch.channel.id, `${word} live while away`);
  await page.waitForFunction((n) => state.lastSeq > n, seq);
  assert.equal(await page.locator(`#msg-${live.id}`).count(), 0, 'not drawn after the older stretch');
  await present.click();
  await waitForMessage(page, live.id);

  // Sending from an older stretch goes back to the present, where it lands.
  await page.keyboard.press('Control+k');
  await page.locator('#search-input').fill(`${word} 80`);
  await page.locator(`#search-results [data-message-id="${all[80].id}"]`).click();
  await page.locator(`#msg-${all[80].id}.highlight`).waitFor();
  await present.waitFor();
  await page.locator('#msg-input').fill(`${word} sent from the past`);
  await page.locator('#msg-input').press('Enter');
  await page.locator('#messages-list .message', { hasText: `${word} sent from the past` }).waitFor();
  await present.waitFor({ state: 'hidden' });
  assert.ok((await loadedIds(page)).includes(live.id), 'at the present');

  // A pinned message far back.
  await page.locator('.header-btn[title="Pinned messages"]').click();
  await page.locator(`#pinned-modal [data-message-id="${all[60].id}"] [data-open-pinned]`).click();
  await page.locator(`#msg-${all[60].id}.highlight`).waitFor();

  // A thread reply found by search opens its parent's thread, the reply in view.
  await page.keyboard.press('Control+k');
  await page.locator('#search-input').fill(`${word} answer`);
  await page.locator(`#search-results [data-message-id="${reply.id}"]`).click();
  await page.locator(`#thread-msg-${reply.id}.highlight`).waitFor();
  assert.equal(await page.evaluate(() => state.threadParent.id), all[30].id);
  await page.locator(`#msg-${all[30].id}`).waitFor();

  // A link, in a new tab, to a message far back, and one to a thread reply.
  for (const [id, selector] of [[all[5].id, `#msg-${all[5].id}.highlight`], [reply.id, `#thread-msg-${reply.id}.highlight`]]) {
    const tab = await page.context().newPage();
    tab.errors = [];
    tab.on('pageerror', (error) => tab.errors.push(String(error)));
    await tab.goto(page.url().replace(/#.*$/, `#/${ch.workspace.id}/${ch.channel.id}/msg/${id}`));
    await tab.locator(selector).waitFor();
    assert.deepEqual(tab.errors, []);
    await tab.close();
  }
  assert.deepEqual(page.errors, []);
});

test('filters alone list their matches newest first, in pages; the channel details list its files', async () => {
  const ch = await newChannel(stack, 'filters');
  const carols = await postMany(ch, 25, 'said by carol');
  await post(stack, 'alice', ch.users.alice.id, ch.channel.id, 'alice was here');
  const upload = await stack.call('bob', 'attachment.upload', { filename: 'plan.txt', data: 'cGxhbg==', mime_type: 'text/plain' });
  const withFile = await post(stack, 'bob', ch.users.bob.id, ch.channel.id, 'the plan', { attachment_ids: [upload.id] });
  const page = await openAsBob(ch, withFile);

  await page.keyboard.press('Control+k');
  await page.locator('#search-input').fill(`from:carol in:${ch.channel.name}`);
  const rows = page.locator('#search-results .search-result');
  const shown = () => rows.evaluateAll((els) => els.map((e) => Number(e.dataset.messageId)));
  await page.locator('#search-results [data-more]').waitFor();
  assert.deepEqual(await shown(), carols.slice(5).reverse().map((m) => m.id), 'the newest 20 first');
  await page.locator('#search-results [data-more]').click();
  await page.locator(`#search-results [data-message-id="${carols[0].id}"]`).waitFor();
  assert.deepEqual(await shown(), carols.slice().reverse().map((m) => m.id), 'then the rest');
  assert.equal(await page.locator('#search-results [data-more]').count(), 0, 'no more pages');
  assert.equal(await page.locator('#search-note').textContent(), '', 'filtered by the backend');
  await page.keyboard.press('Escape');

  await page.locator('.ch-header-info').click();
  await page.locator('#details-files', { hasText: 'Files in this channel' }).click();
  await page.locator(`#search-results [data-message-id="${withFile.id}"]`).waitFor();
  assert.deepEqual(await shown(), [withFile.id]);
  assert.equal(await page.locator('#search-input').inputValue(), `in:${ch.channel.name} has:file`);
  assert.deepEqual(page.errors, []);
});

const dividerBefore = (page) => page.evaluate(() => {
  const divider = document.getElementById('unread-divider');
  return divider ? Number(divider.nextElementSibling.getAttribute('data-msg-id')) : null;
});

test('the first unread of 150 is found behind the newest page; one further back opens in context', async () => {
  for (const [label, unreadCount, loadedBack] of [['unread-150', 150, true], ['unread-450', 450, false]]) {
    const ch = await newChannel(stack, label);
    const read = await postMany(ch, 20, 'read');
    await markRead(ch, 'bob', read[19]);
    const unread = await postMany(ch, unreadCount, 'unread');
    const page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel));
    await page.locator('#unread-divider').waitFor({ state: 'attached' });
    const jump = page.locator('#jump-unread-btn');
    if (loadedBack) {
      assert.equal(await dividerBefore(page), unread[0].id, `${label}: above the first unread`);
      assert.ok((await loadedIds(page)).includes(read[19].id), `${label}: loaded back to it`);
    } else {
      assert.ok((await loadedIds(page)).length <= 400, `${label}: loaded back no further than the bound`);
    }
    await jump.waitFor();
    await jump.click();
    await page.waitForFunction((id) => {
      const divider = document.getElementById('unread-divider');
      return divider && Number(divider.nextElementSibling.getAttribute('data-msg-id')) === id;
    }, unread[0].id);
    await jump.waitFor({ state: 'hidden' });
    assert.deepEqual(page.errors, [], label);
    await page.context().close();
  }
});
