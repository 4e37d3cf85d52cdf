// The first unread message of a channel opened with more unread messages
// than its newest page shows: older pages are loaded back to it, up to
// UNREAD_LOAD_BACK messages beyond the newest page; further back, "Jump to
// first unread" opens it in its context instead (unread-divider.js).
import { isOwn } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { isOpenChannel, state } from '../state.js';
import { logError } from '../ui/dom.js';
import { toId } from '../util/ids.js';
import { firstUnreadAfter } from '../util/unread-position.js';
import { feedEdges } from './feed-window.js';
import { loadOlder } from './history.js';

export const UNREAD_LOAD_BACK = 300;

const othersLoaded = () => state.messages.filter((m) => !isOwn(m)).length;

// Whether `unread` messages of others reach past what is loaded.
export function unreadBeyondLoaded(unread) {
  return unread > 0 && feedEdges.hasOlder && unread > othersLoaded();
}

// The user's read marker in the channel, asked for before the channel is
// marked read: an id (0: nothing read yet), or null when this backend does
// not say.
export async function readMarker(channel) {
  try {
    const members = await rpc('channel.member.list', { channel_id: channel.id });
    const me = Array.isArray(members) && state.currentUser
      ? members.find((m) => toId(m.user_id) === toId(state.currentUser.id)) : null;
    if (!me || !('last_read_msg' in me)) return null;
    return me.last_read_msg == null ? 0 : toId(me.last_read_msg);
  } catch (err) {
    logError('channel.member.list failed:', err);
    return null;
  }
}

// Loads older pages until the first unread message is among them (by the
// marker when known, else by counting `unread` messages of others), the
// channel's first message is, or UNREAD_LOAD_BACK more are loaded. Resolves
// to { id } of the first unread message, { marker, beyond: true } when it is
// further back, or null when the count alone places the divider.
export async function loadBackToFirstUnread(channel, unread, marker) {
  const known = marker != null && !Number.isNaN(marker);
  const reached = () => (known ? toId(state.messages[0].id) <= marker : othersLoaded() >= unread);
  const start = state.messages.length;
  while (isOpenChannel(channel) && state.messages.length > 0 && feedEdges.hasOlder && !reached() &&
         state.messages.length - start < UNREAD_LOAD_BACK) {
    if (!(await loadOlder())) break;
  }
  if (!known || !isOpenChannel(channel)) return null;
  const id = firstUnreadAfter(state.messages, marker, isOwn);
  if (id != null && (reached() || !feedEdges.hasOlder)) return { id };
  return { marker, beyond: true };
}
