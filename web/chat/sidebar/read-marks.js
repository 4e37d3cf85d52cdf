// Read marks for live messages of the open channel. The mark leaves in a
// task of its own, normally in the idle time after the message is drawn
// and at most MARK_WITHIN_MS later: starting a request is a measurable part
// of the event's work, and the marker has no need to arrive before the
// message is on screen. The server echoes every mark to all of the user's
// tabs as "read.updated"; the echo of this tab's own mark tells this tab
// nothing new, so it starts no notification poll (another tab's reads
// still do).
import { markRead } from './unread.js';
import { toId } from '../util/ids.js';

const MARK_WITHIN_MS = 250;
const awaitingEcho = new Map();   // channel id -> the message this tab marked last

const soon = typeof window.requestIdleCallback === 'function'
  ? (fn) => { window.requestIdleCallback(fn, { timeout: MARK_WITHIN_MS }); }
  : (fn) => { setTimeout(fn, 0); };

export function markReadSoon(message) {
  soon(() => {
    awaitingEcho.set(toId(message.channel_id), toId(message.id));
    markRead(message);
  });
}

// True for the echo of this tab's latest mark in the event's channel (used up
// by it); an echo of an older mark, or anything else, is news.
export function isOwnMarkEcho(ev) {
  const channel = toId(ev.channel_id);
  if (ev.last_read_msg == null || awaitingEcho.get(channel) !== toId(ev.last_read_msg)) return false;
  awaitingEcho.delete(channel);
  return true;
}
