// Read marks for live messages of the open channel. A channel's mark leaves
// MARK_AFTER_MS after the first unmarked message, in idle time (at most
// MARK_WITHIN_MS later), for the newest message by then: a burst is marked
// once, and neither the event's task nor the frames that draw the message
// start a request. The server echoes every mark to all of the user's tabs
// as "read.updated"; the echo of this tab's own mark tells this tab nothing
// new, so it starts no notification poll (another tab's reads still do).
import { markRead } from './unread.js';
import { toId } from '../util/ids.js';

const MARK_AFTER_MS = 300;
const MARK_WITHIN_MS = 250;
const awaitingEcho = new Map();   // channel id -> the message this tab marked last
const waiting = new Map();        // channel id -> the newest message not yet marked

const whenIdle = typeof window.requestIdleCallback === 'function'
  ? (fn) => { window.requestIdleCallback(fn, { timeout: MARK_WITHIN_MS }); }
  : (fn) => { setTimeout(fn, 0); };

export function markReadSoon(message) {
  const channel = toId(message.channel_id);
  const marking = waiting.has(channel);
  waiting.set(channel, message);
  if (marking) return;
  setTimeout(() => {
    whenIdle(() => {
      const newest = waiting.get(channel);
      waiting.delete(channel);
      awaitingEcho.set(channel, toId(newest.id));
      markRead(newest);
    });
  }, MARK_AFTER_MS);
}

// True for the echo of this tab's latest mark in the event's channel (used up
// by it); an echo of an older mark, or anything else, is news.
export function isOwnMarkEcho(ev) {
  const channel = toId(ev.channel_id);
  if (ev.last_read_msg == null || awaitingEcho.get(channel) !== toId(ev.last_read_msg)) return false;
  awaitingEcho.delete(channel);
  return true;
}
