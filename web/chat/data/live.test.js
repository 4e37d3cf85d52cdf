// Live streams as a resume delivers them, fed through the cursor into the
// data: an event seen twice, replayed after the live copy, or brought again
// by a catch-up is applied once, so counters that add one per message count
// each message once.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { acceptLiveEvent, liveCursor, resetLiveCursor } from './live-cursor.js';
import { applyLiveEvent } from './live.js';
import { addToFeed, feedMessages, replyCount, resetFeed, setFeed, setReplyCounts, setThreadParent, threadReplies } from './messages.js';
import { applyCounts, arrivalMark, forgetUnread, markChannelRead, racedSince, unreadCount } from './unread.js';

const ME = 1, OPEN = 10, OTHER = 20;
const context = { me: ME, openChannelId: OPEN };

const created = (seq, id, channel, extra) => ({
  seq, type: 'message.created',
  message: { id, channel_id: channel, user_id: 2, content: `m${id}`, thread_id: null, ...extra },
});

// Each event as the socket would pass it on: a copy, through the cursor.
function feed(events) {
  for (const ev of events) {
    const copy = structuredClone(ev);
    if (acceptLiveEvent(copy)) applyLiveEvent(copy, context);
  }
}

beforeEach(() => {
  resetLiveCursor();
  forgetUnread();
  resetFeed(OPEN);
  setThreadParent({ id: 100, channel_id: OPEN, user_id: 2 });
  setReplyCounts([{ message_id: 100, reply_count: 3 }]);
});

const stream = [
  created(1, 201, OTHER),
  created(2, 301, OPEN),
  created(3, 202, OTHER),
  created(4, 401, OPEN, { thread_id: 100 }),
  { seq: 5, type: 'typing.start', channel_id: OPEN, user_id: 2 },
  created(6, 203, OTHER),
];

const cases = [
  ['in order', stream],
  ['every event twice in a row', stream.flatMap((ev) => [ev, ev])],
  ['a replay of 3..6 after the live 3..6', [...stream, ...stream.slice(2)]],
  ['the live copy after the replay, interleaved', [stream[0], stream[1], stream[2], stream[1], stream[3], stream[2], stream[4], stream[5], stream[3], stream[5]]],
];

for (const [name, events] of cases) {
  test(`each message counts once: ${name}`, () => {
    feed(events);
    assert.equal(unreadCount(OTHER), 3);
    assert.equal(replyCount(100), 4);
    assert.deepEqual(feedMessages().map((m) => m.id), [301]);
    assert.deepEqual(threadReplies().map((m) => m.id), [401]);
    assert.equal(liveCursor(), 6);
  });
}

test('a message that reaches the data twice by other paths still counts once', () => {
  feed(stream);
  // A catch-up or a second event number for the same message: no cursor stops it.
  applyLiveEvent(created(7, 203, OTHER), context);
  applyLiveEvent(created(8, 401, OPEN, { thread_id: 100 }), context);
  assert.equal(addToFeed({ id: '301', channel_id: OPEN }), false, 'an id given as text is the same message');
  assert.equal(unreadCount(OTHER), 3);
  assert.equal(replyCount(100), 4);
  assert.equal(feedMessages().length, 1);
});

test('after a lost resume the numbering starts again and is applied', () => {
  feed(stream);
  assert.equal(acceptLiveEvent({ type: 'resume.failed', reason: 'no_buffer' }), true);
  resetLiveCursor();
  feed([created(1, 204, OTHER), created(1, 204, OTHER)]);
  assert.equal(unreadCount(OTHER), 4);
  assert.equal(acceptLiveEvent({ type: 'ping' }), true, 'a message without a number always passes');
});

test("the user's own message from another device clears its channel and counts no reply", () => {
  feed(stream);
  applyLiveEvent(created(7, 205, OTHER, { user_id: ME }), context);
  applyLiveEvent(created(8, 402, OPEN, { thread_id: 100, user_id: ME }), context);
  assert.equal(unreadCount(OTHER), 0);
  assert.equal(replyCount(100), 4);
  assert.deepEqual(threadReplies().map((m) => m.id), [401, 402]);
});

test('a count answered while a message arrived keeps that message, counted once', () => {
  applyCounts({ [OTHER]: 2, 30: 1, 40: 0 });
  assert.equal(unreadCount(OTHER), 2);
  assert.equal(unreadCount(40), 0);
  const mark = arrivalMark();
  feed([created(1, 206, OTHER)]);
  // The figure the backend gave may or may not include 206: never below
  // what is known, and 206 twice is still one.
  assert.deepEqual(racedSince(mark), [OTHER]);
  applyCounts({ [OTHER]: 2 }, racedSince(mark));
  assert.equal(unreadCount(OTHER), 3);
  feed([created(2, 206, OTHER)]);
  assert.equal(unreadCount(OTHER), 3);
  assert.equal(unreadCount(30), 0, 'a channel the newer figure omits has nothing unread');
  // A later figure with no race replaces what was held.
  applyCounts({ [OTHER]: 1 }, racedSince(arrivalMark()));
  assert.equal(unreadCount(OTHER), 1);
  assert.equal(markChannelRead(OTHER), true);
  assert.equal(unreadCount(OTHER), 0);
});

test('a loaded stretch replaces the feed exactly, each message once', () => {
  resetFeed(OPEN);
  feed([created(1, 303, OPEN)]);
  assert.equal(setFeed(OPEN, [{ id: 302, channel_id: OPEN }, { id: '301', channel_id: OPEN }, { id: 302, channel_id: OPEN }]), true);
  assert.deepEqual(feedMessages().map((m) => m.id), [301, 302]);
  assert.equal(addToFeed({ id: 303, channel_id: OPEN }), true);
  assert.equal(setFeed(OTHER, []), false, 'the stretch of a channel no longer open is not taken');
  assert.deepEqual(feedMessages().map((m) => m.id), [301, 302, 303]);
});

test('an older stretch shown takes no live message of its channel, and counts none unread', () => {
  resetFeed(OPEN);
  const change = applyLiveEvent(created(1, 310, OPEN), { ...context, atPresent: false });
  assert.deepEqual([change.feed, change.unread], [false, false]);
  assert.equal(feedMessages().length, 0);
  assert.equal(unreadCount(OPEN), 0);
});
