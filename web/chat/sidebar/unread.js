// Read markers and the sidebar's unread counts.
import { rpc } from '../core/rpc.js';
import { renderChannelList } from './channel-list.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { toId } from '../util/ids.js';
import { applyCounts, arrivalMark, racedSince } from '../data/unread.js';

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

// A figure answered before a live arrival may or may not include it, so a
// reply that raced one is asked again; after RECOUNTS tries the racing
// channels keep the larger figure.
const RECOUNTS = 3;
// Replies are applied in the order their requests were sent.
let requestsSent = 0, requestApplied = 0;

async function fetchUnreadCounts() {
  if (!state.currentWorkspace || !state.currentUser) return null;
  const request = ++requestsSent;
  let first = null;
  try {
    for (let attempt = 1; ; attempt++) {
      const seen = arrivalMark();
      const next = parseCounts(await rpc('read.unread_counts', { workspace_id: state.currentWorkspace.id, user_id: state.currentUser.id }));
      if (!first) first = next;
      const raced = racedSince(seen);
      if (raced.length > 0 && attempt < RECOUNTS) continue;
      if (request < requestApplied) break;
      requestApplied = request;
      applyCounts(next, raced);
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
