// The messages the page holds: the open channel's feed (oldest first), the
// open thread (its parent and replies) and the feed's reply counts. Only this
// module changes them; the views read them through the functions below and
// draw. Ids are numbers from here on (see ids.js).
//
// API (stable; other modules build on it):
//   feedChannelId()                 the channel the feed belongs to, or null
//   feedMessages()                  the feed, oldest first (do not change it)
//   resetFeed(channelId)            the feed now belongs to channelId, empty
//   setFeed(channelId, list)        the loaded stretch becomes exactly `list`
//                                   (see messages/feed-window.js); false if
//                                   channelId is no longer the feed's channel
//   addToFeed(message)              appends a newer message; false when it has
//                                   no id or is there already
//   addOlder(channelId, list)       older history put before the feed, minus
//                                   what is there; returns the added messages
//   newestFeedId(), oldestFeedId()  ids at the ends, or 0
//   findInFeed(id), findMessage(id) (feed, thread replies, thread parent)
//   updateMessage(fields)           copies `fields` into every held copy of
//                                   message fields.id; returns them
//   setMessageField(id, key, value) one member of every held copy; returns them
//   removeMessage(id)               from the feed and the thread; returns
//                                   { feed, thread, parent } as booleans
//   threadParent(), threadReplies() the open thread, or null and []
//   setThreadParent(message)        opens (or with null closes) a thread
//   setThreadReplies(parentId, list) loaded replies, keeping live ones; false
//                                   if that thread is not open any more
//   addThreadReply(message)         false when no id, or already there
//   replyCount(parentId)            the feed's reply count of a message
//   setReplyCounts(list)            thread.list's answer: [{message_id, reply_count}]
//   countReply(message)             a reply arrived live: counted once per id
//   onMessagesChange(fn)            fn(what) after each change, what being
//                                   'feed', 'thread' or 'counts'
import { messageIn, messagesIn, validId } from './ids.js';
import { toId } from '../util/ids.js';

let feedChannel = null;
let feed = [];
let feedIds = new Set();
let parent = null;
let replies = [];
// Per parent: the count the server gave and the ids of replies counted since.
let counts = new Map();
const listeners = [];

export function onMessagesChange(fn) { listeners.push(fn); }
function changed(what) { listeners.forEach((fn) => { fn(what); }); }

export const feedChannelId = () => feedChannel;
export const feedMessages = () => feed;
export const threadParent = () => parent;
export const threadReplies = () => replies;

export function resetFeed(channelId) {
  feedChannel = channelId == null ? null : toId(channelId);
  feed = [];
  feedIds = new Set();
  counts = new Map();
  changed('feed');
}

export function setFeed(channelId, list) {
  if (toId(channelId) !== feedChannel) return false;
  const seen = new Set();
  feed = messagesIn(list).filter((m) => validId(m.id) && !seen.has(m.id) && seen.add(m.id));
  feed.sort((a, b) => a.id - b.id);
  feedIds = seen;
  changed('feed');
  return true;
}

export function addToFeed(message) {
  messageIn(message);
  if (!message || !validId(message.id) || feedIds.has(message.id)) return false;
  feed.push(message);
  feedIds.add(message.id);
  changed('feed');
  return true;
}

export function addOlder(channelId, list) {
  if (toId(channelId) !== feedChannel) return [];
  const added = messagesIn(list).filter((m) => validId(m.id) && !feedIds.has(m.id) && feedIds.add(m.id));
  if (added.length === 0) return added;
  feed = added.concat(feed).sort((a, b) => a.id - b.id);
  changed('feed');
  return added;
}

export const newestFeedId = () => (feed.length > 0 ? feed[feed.length - 1].id : 0);
export const oldestFeedId = () => (feed.length > 0 ? feed[0].id : 0);

const byId = (list, id) => {
  const want = toId(id);
  for (let i = 0; i < list.length; i++) if (list[i].id === want) return list[i];
  return null;
};

export function findInFeed(id) { return feedIds.has(toId(id)) ? byId(feed, id) : null; }

function copiesOf(id) {
  const want = toId(id);
  return [findInFeed(want), byId(replies, want), parent && parent.id === want ? parent : null]
    .filter((m, i, all) => m && all.indexOf(m) === i);
}

export function findMessage(id) { return copiesOf(id)[0] || null; }

export function updateMessage(fields) {
  messageIn(fields);
  if (!fields || !validId(fields.id)) return [];
  const targets = copiesOf(fields.id);
  targets.forEach((m) => { Object.assign(m, fields); });
  if (targets.length > 0) changed('feed');
  return targets;
}

export function setMessageField(id, key, value) {
  const targets = copiesOf(id);
  targets.forEach((m) => { m[key] = value; });
  if (targets.length > 0) changed('feed');
  return targets;
}

export function removeMessage(id) {
  const want = toId(id);
  const inFeed = feedIds.delete(want);
  if (inFeed) feed = feed.filter((m) => m.id !== want);
  const before = replies.length;
  replies = replies.filter((m) => m.id !== want);
  const result = { feed: inFeed, thread: replies.length !== before, parent: !!parent && parent.id === want };
  if (result.feed || result.thread) changed(result.feed ? 'feed' : 'thread');
  return result;
}

export function setThreadParent(message) {
  parent = message ? messageIn(message) : null;
  replies = [];
  changed('thread');
}

export function setThreadReplies(parentId, list) {
  if (!parent || parent.id !== toId(parentId)) return false;
  const merged = messagesIn(list).filter((m) => validId(m.id));
  const loaded = new Set(merged.map((m) => m.id));
  // Replies that arrived live while the list was loading stay.
  replies.forEach((m) => { if (!loaded.has(m.id)) merged.push(m); });
  replies = merged;
  changed('thread');
  return true;
}

export function addThreadReply(message) {
  messageIn(message);
  if (!message || !validId(message.id) || !parent || message.thread_id !== parent.id) return false;
  if (byId(replies, message.id)) return false;
  replies.push(message);
  changed('thread');
  return true;
}

export function replyCount(parentId) {
  const entry = counts.get(toId(parentId));
  return entry ? entry.base + entry.live.size : 0;
}

export function setReplyCounts(list) {
  counts = new Map();
  (Array.isArray(list) ? list : []).forEach((t) => {
    const id = toId(t && (t.message_id != null ? t.message_id : t.id));
    if (!Number.isNaN(id)) counts.set(id, { base: Number(t.reply_count) || 0, live: new Set() });
  });
  changed('counts');
}

// True when it added one: a reply delivered twice counts once.
export function countReply(message) {
  messageIn(message);
  if (!message || !validId(message.id) || !validId(message.thread_id)) return false;
  let entry = counts.get(message.thread_id);
  if (!entry) { entry = { base: 0, live: new Set() }; counts.set(message.thread_id, entry); }
  if (entry.live.has(message.id)) return false;
  entry.live.add(message.id);
  changed('counts');
  return true;
}
