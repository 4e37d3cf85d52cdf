// The loaded stretch of a channel's main feed, as pages come in from either
// end: which messages it holds (oldest first), whether older or newer ones
// exist beyond it, and which fall out when it grows past its cap. Pure: the
// caller asks for the pages and draws what changes.
import { toId } from './ids.js';

const idOf = (m) => toId(m.id);

// A window of `messages` (oldest first) with its two edges.
function windowOf(messages, hasOlder, hasNewer, olderUnavailable = false) {
  return { messages, hasOlder, hasNewer, olderUnavailable };
}

// The newest page of a channel (asked for `limit`): a short page holds the
// channel's first message.
export function newestWindow(page, limit) {
  const messages = Array.isArray(page) ? page.slice() : [];
  return windowOf(messages, messages.length >= limit, false);
}

// A page around `anchorId`: floor(limit / 2) asked for before it, the rest
// from it on; each side short of its share reaches that end of the channel.
// More than the rest from the anchor on means a backend that ignored the
// anchor and answered its newest page: it is taken as that (`ignored`).
export function aroundWindow(page, anchorId, limit) {
  const messages = Array.isArray(page) ? page.slice() : [];
  const anchor = toId(anchorId);
  const before = messages.filter((m) => idOf(m) < anchor).length;
  const half = Math.floor(limit / 2);
  if (messages.length - before > limit - half) return { ...newestWindow(messages, limit), ignored: true };
  return windowOf(messages, before >= half, messages.length - before >= limit - half);
}

// `page` asked for before the oldest shown. A page that is not older than
// the window means the backend ignored the anchor: nothing is added and no
// older page is asked for again. Past `cap`, the newest messages fall out.
// Returns { window, added, dropped, ignored } (added and dropped: messages).
export function addOlder(win, page, limit, cap) {
  const list = Array.isArray(page) ? page : [];
  const oldest = win.messages.length > 0 ? idOf(win.messages[0]) : Infinity;
  if (list.some((m) => idOf(m) >= oldest)) {
    return { window: windowOf(win.messages, false, win.hasNewer, true), added: [], dropped: [], ignored: true };
  }
  const all = list.concat(win.messages);
  const dropped = all.length > cap ? all.slice(cap) : [];
  const kept = dropped.length > 0 ? all.slice(0, cap) : all;
  return {
    window: windowOf(kept, list.length >= limit, win.hasNewer || dropped.length > 0),
    added: list.slice(), dropped, ignored: false,
  };
}

// `page` asked for after the newest shown. A page with messages the window
// already passed means the backend ignored the anchor: the caller goes back
// to the newest page instead. Past `cap`, the oldest messages fall out.
export function addNewer(win, page, limit, cap) {
  const list = Array.isArray(page) ? page : [];
  const newest = win.messages.length > 0 ? idOf(win.messages[win.messages.length - 1]) : -Infinity;
  if (list.some((m) => idOf(m) <= newest)) return { window: win, added: [], dropped: [], ignored: true };
  const all = win.messages.concat(list);
  const over = all.length - cap;
  const dropped = over > 0 ? all.slice(0, over) : [];
  const kept = over > 0 ? all.slice(over) : all;
  return {
    window: windowOf(kept, win.hasOlder || dropped.length > 0, list.length >= limit, win.olderUnavailable && dropped.length === 0),
    added: list.slice(), dropped, ignored: false,
  };
}
