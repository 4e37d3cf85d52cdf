// Read markers and the sidebar's unread counts.
import { rpc } from '../core/rpc.js';
import { renderChannelList } from './channel-list.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { toId } from '../util/ids.js';

export function markRead(message) {
  if (!state.currentUser || !message) return;
  rpc('read.mark', { channel_id: message.channel_id, user_id: state.currentUser.id, last_read_msg: message.id })
    .catch(() => { /* the next read moves the marker anyway */ });
}

// The latest count request, settled, with the first figures it was answered
// with (a channel being opened waits for them to place its unread divider).
let latestCounts = Promise.resolve(null);
export const unreadCountsSettled = () => latestCounts;

export function updateUnreadCounts() {
  latestCounts = fetchUnreadCounts();
  return latestCounts;
}

// Live arrivals counted on this page: `arrivals` numbers them, and each
// channel remembers the number of its latest. A figure answered before an
// arrival may or may not include it, so a reply that raced one is asked
// again; after RECOUNTS tries the racing channels keep the larger figure.
const RECOUNTS = 3;
let arrivals = 0;
const latestArrival = new Map();
// Replies are applied in the order their requests were sent.
let requestsSent = 0, requestApplied = 0;

// A message of another channel, arrived live. One of others adds one; the
// user's own (sent from another device or tab) has moved the user's read
// marker to it, as the backend does on a send, so nothing there is unread.
export function countArrival(channelId, own) {
  const cid = toId(channelId);
  if (own) delete state.unreadCounts[cid];
  else state.unreadCounts[cid] = (state.unreadCounts[cid] || 0) + 1;
  latestArrival.set(cid, ++arrivals);
  renderChannelList();
}

async function fetchUnreadCounts() {
  if (!state.currentWorkspace || !state.currentUser) return null;
  const request = ++requestsSent;
  let first = null;
  try {
    for (let attempt = 1; ; attempt++) {
      const seen = arrivals;
      const next = parseCounts(await rpc('read.unread_counts', { workspace_id: state.currentWorkspace.id, user_id: state.currentUser.id }));
      if (!first) first = next;
      const raced = [...latestArrival].filter(([, n]) => n > seen).map(([cid]) => cid);
      if (raced.length > 0 && attempt < RECOUNTS) continue;
      if (request < requestApplied) break;
      for (const cid of raced) next[cid] = Math.max(next[cid] || 0, state.unreadCounts[cid] || 0);
      requestApplied = request;
      state.unreadCounts = next;
      break;
    }
  } catch (err) {
    logError('Unread counts failed:', err);
  }
  renderChannelList();
  return first;
}

function parseCounts(counts) {
  const next = {};
  if (counts && typeof counts === 'object') {
    for (const key of Object.keys(counts)) {
      const id = toId(key), n = Number(counts[key]);
      if (!Number.isNaN(id) && n > 0) next[id] = n;
    }
  }
  return next;
}
