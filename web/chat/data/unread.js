// Unread main-feed messages per channel, the one place that changes them.
// A channel holds the ids of its unread messages that the page knows (live
// arrivals) and, from the backend's count, how many older unread ones it
// holds without knowing their ids. Adding an id twice counts it once, so a
// delivery seen twice, or a message that both a catch-up and the live
// stream bring, is one unread message.
//
//   unreadCount(channelId)           the number to show
//   unreadChannels()                 ids of the channels with any
//   noteArrival(message, own)        a live message of a channel not read;
//                                    the user's own clears the channel (the
//                                    backend moved the marker to it)
//   markChannelRead(channelId)       nothing is unread there now
//   applyCounts(counts, raced)       the backend's figures ({id: n}) replace
//                                   the held ones; `raced` lists the channels
//                                   whose arrivals the figure may include
//                                   or not: those keep max(figure, known ids)
//   arrivalMark(), racedSince(mark) the channels with arrivals after a mark
//                                    (taken when a count request goes out)
//   onUnreadChange(fn)
import { toId } from '../util/ids.js';

const channels = new Map();   // channel id -> { ids: Set, older: number }
// Arrivals are numbered; each channel remembers the number of its latest.
let arrivals = 0;
const latestArrival = new Map();
const listeners = [];

export function onUnreadChange(fn) { listeners.push(fn); }
const changed = () => { listeners.forEach((fn) => { fn(); }); };

export function unreadCount(channelId) {
  const entry = channels.get(toId(channelId));
  return entry ? entry.older + entry.ids.size : 0;
}

export const unreadChannels = () => [...channels.keys()].filter((id) => unreadCount(id) > 0);

// True when it changed the count.
export function noteArrival(message, own) {
  const cid = toId(message && message.channel_id), id = toId(message && message.id);
  if (Number.isNaN(cid) || Number.isNaN(id)) return false;
  latestArrival.set(cid, ++arrivals);
  if (own) return markChannelRead(cid);
  let entry = channels.get(cid);
  if (!entry) { entry = { ids: new Set(), older: 0 }; channels.set(cid, entry); }
  if (entry.ids.has(id)) return false;
  entry.ids.add(id);
  changed();
  return true;
}

export const arrivalMark = () => arrivals;
export const racedSince = (mark) => [...latestArrival].filter(([, n]) => n > mark).map(([cid]) => cid);

export function markChannelRead(channelId) {
  const had = channels.delete(toId(channelId));
  if (had) changed();
  return had;
}

export function applyCounts(counts, raced) {
  const racing = new Set((raced || []).map(toId));
  const next = new Map();
  for (const key of Object.keys(counts || {})) {
    const cid = toId(key), n = Number(counts[key]);
    if (!Number.isNaN(cid) && n > 0) next.set(cid, { ids: new Set(), older: n });
  }
  for (const cid of racing) {
    const known = channels.get(cid);
    if (!known) continue;
    const entry = next.get(cid) || { ids: new Set(), older: 0 };
    entry.ids = new Set(known.ids);
    entry.older = Math.max(0, Math.max(entry.older, known.older + known.ids.size) - entry.ids.size);
    next.set(cid, entry);
  }
  channels.clear();
  next.forEach((entry, cid) => { if (entry.older + entry.ids.size > 0) channels.set(cid, entry); });
  changed();
}

export function forgetUnread() {
  channels.clear();
  latestArrival.clear();
  changed();
}
