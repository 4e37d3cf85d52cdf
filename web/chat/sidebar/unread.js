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

export async function updateUnreadCounts() {
  if (!state.currentWorkspace || !state.currentUser) return;
  try {
    const counts = await rpc('read.unread_counts', { workspace_id: state.currentWorkspace.id, user_id: state.currentUser.id });
    const next = {};
    if (counts && typeof counts === 'object') {
      for (const key of Object.keys(counts)) {
        const id = toId(key), n = Number(counts[key]);
        if (!Number.isNaN(id) && n > 0) next[id] = n;
      }
    }
    state.unreadCounts = next;
  } catch (err) {
    logError('Unread counts failed:', err);
  }
  renderChannelList();
}
