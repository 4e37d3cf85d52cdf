// A live message appended to the main feed. The feed's messages are grouped
// in blocks of 25 (the unit the browser skips drawing when far out of view):
// full draws, live messages and deletions keep the blocks, and a block out
// of view still takes focus, is found by text and lets a hovered message's
// action bar overhang the block above it. The read mark for a live message
// goes out once, and its echo to this tab starts no notification poll.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, recordRpc, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-blocks-', (s, b) => { stack = s; browser = b; });

// A channel holding `count` messages by bob; returns it with their ids, oldest first.
async function channelOf(label, count) {
  const made = await newChannel(stack, label);
  made.ids = [];
  for (let i = 0; i < count; i++) {
    made.ids.push((await post(stack, 'bob', made.users.bob.id, made.channel.id, `${label} ${i}\n\nsecond line of ${i}`)).id);
  }
  return made;
}

// alice's chat page on the channel, with its newest message drawn.
async function openOn(made) {
  const page = await openChat(browser, stack, 'alice', channelHash(made.workspace, made.channel));
  await waitForMessage(page, made.ids[made.ids.length - 1]);
  return page;
}

// The message ids of each block of the page's list, in order.
function blocksOf(page) {
  return page.evaluate(() => [...document.querySelectorAll('#messages-list > *')].map((block) =>
    block.classList.contains('message-block') ? [...block.querySelectorAll('[data-msg-id]')].map((m) => Number(m.dataset.msgId)) : block.className));
}

const chunks = (ids, size) => ids.reduce((out, id, i) => { if (i % size === 0) out.push([]); out[out.length - 1].push(id); return out; }, []);

test('a channel is drawn in blocks of 25 that live messages fill in order, and a block goes with its last message', async () => {
  const made = await channelOf('fill', 49);
  const { channel, users } = made;
  const page = await openOn(made);
  assert.deepEqual(await blocksOf(page), chunks(made.ids, 25));
  assert.equal(await page.locator('#messages-list > .message-block:first-child > .date-divider:first-child').count(), 1);

  // The 50th fills the second block; the 51st starts a third.
  for (const i of [49, 50]) {
    made.ids.push((await post(stack, 'bob', users.bob.id, channel.id, `fill ${i}`)).id);
    await waitForMessage(page, made.ids[i]);
  }
  assert.deepEqual(await blocksOf(page), chunks(made.ids, 25));

  // Deleting the third block's only message takes the block; a message
  // inside a block leaves the others in place.
  await stack.call('bob', 'message.delete', { id: made.ids[50], user_id: users.bob.id });
  await stack.call('bob', 'message.delete', { id: made.ids[10], user_id: users.bob.id });
  await page.locator(`#msg-${made.ids[10]}`).waitFor({ state: 'detached' });
  await page.locator(`#msg-${made.ids[50]}`).waitFor({ state: 'detached' });
  const kept = made.ids.slice(0, 50);
  assert.deepEqual(await blocksOf(page), [kept.slice(0, 25).filter((id) => id !== made.ids[10]), kept.slice(25)]);
  assert.deepEqual(page.errors, []);
});

test('an emptied channel shows its notice, and the next message starts a block', async () => {
  const made = await channelOf('empty', 1);
  const { channel, users } = made;
  const page = await openOn(made);
  await stack.call('bob', 'message.delete', { id: made.ids[0], user_id: users.bob.id });
  await page.locator('#messages-list .empty-channel').waitFor();
  assert.deepEqual(await blocksOf(page), ['empty-channel']);

  const next = await post(stack, 'bob', users.bob.id, channel.id, 'back again');
  await waitForMessage(page, next.id);
  assert.deepEqual(await blocksOf(page), [[next.id]]);
  assert.deepEqual(page.errors, []);
});

test('a block out of view takes keyboard focus and is found by text; a hovered message\'s actions overhang the block above', async () => {
  const made = await channelOf('reach', 75);
  const page = await openOn(made);
  const oldest = `#msg-${made.ids[0]}`;
  // The oldest block is far out of view: the browser skips drawing it.
  await page.waitForFunction((sel) => !document.querySelector(sel).checkVisibility({ contentVisibilityAuto: true }), oldest);

  // Its text can still be found, and its messages focused, which brings them into view.
  assert.equal(await page.evaluate((sel) => window.find('second line of 0') &&
    document.querySelector(sel).contains(window.getSelection().anchorNode), oldest), true);
  await page.evaluate((sel) => document.querySelector(sel).focus(), oldest);
  await page.waitForFunction((sel) => {
    const el = document.querySelector(sel);
    const box = el.getBoundingClientRect(), view = document.getElementById('messages-container').getBoundingClientRect();
    return document.activeElement === el && box.top >= view.top && box.bottom <= view.bottom;
  }, oldest);

  // The first message of the newest block, hovered: its action bar lies
  // partly over the block above and answers clicks there.
  const first = page.locator(`#msg-${made.ids[50]}`);
  await first.hover();
  const react = first.locator('.message-actions .msg-action').first();
  await react.waitFor();
  const hit = await react.evaluate((button) => {
    const box = button.getBoundingClientRect();
    const block = button.closest('.message-block').getBoundingClientRect();
    const at = document.elementFromPoint(box.left + box.width / 2, box.top + 2);
    return { above: box.top < block.top, hit: button.contains(at) };
  });
  assert.deepEqual(hit, { above: true, hit: true });
  assert.deepEqual(page.errors, []);
});

test('a live message is marked read once; the echo of that mark polls nothing, another tab\'s read does', async () => {
  const made = await channelOf('marks', 1);
  const { channel, users } = made;
  const page = await openOn(made);
  // Every echo from here on; the mark of the channel's opening may still be on
  // its way, so the live message's marks are told apart by their number.
  await page.evaluate(() => {
    window.readEchoes = [];
    state.ws.addEventListener('message', (msg) => {
      const ev = JSON.parse(msg.data);
      if (ev.type === 'read.updated') window.readEchoes.push(ev.last_read_msg);
    });
  });
  const calls = recordRpc(page);
  const rpcSent = (method, accept = () => true) => page.waitForRequest((r) => r.url().endsWith('/rpc') &&
    r.postData().includes(`"${method}"`) && accept(JSON.parse(r.postData()).params));
  const marked = rpcSent('read.mark', (params) => params.last_read_msg > made.ids[0]);
  const live = await post(stack, 'bob', users.bob.id, channel.id, 'read me');
  await waitForMessage(page, live.id);
  await marked;
  // Its echo is back before the other tab marks: two marks on their way at
  // once may reach the backend in either order.
  await page.waitForFunction((id) => window.readEchoes.includes(id), live.id);

  // Then another tab of alice's marks the channel: its echo is news and polls.
  const polled = rpcSent('read.unread_counts');
  await stack.call('alice', 'read.mark', { channel_id: channel.id, user_id: users.alice.id, last_read_msg: made.ids[0] });
  await page.waitForFunction((id) => window.readEchoes.filter((x) => x === id).length >= 2, live.id);
  const echoes = await page.evaluate(() => window.readEchoes);
  assert.deepEqual(echoes.slice(echoes.indexOf(live.id)), [live.id, live.id]);
  await polled;
  const sinceMark = calls.slice(calls.findIndex((c) => c.method === 'read.mark' && c.params.last_read_msg === live.id));
  assert.deepEqual(sinceMark.filter((c) => c.method === 'read.mark').map((c) => c.params.last_read_msg), [live.id]);
  assert.equal(sinceMark.filter((c) => c.method === 'mention.list').length, 1);
  assert.deepEqual(page.errors, []);
});
