// Marking the open channel read by hand (Escape in an empty composer): the
// marker moves to its newest loaded message, its badge and divider go.
import { rpc } from '../core/rpc.js';
import { removeUnreadDivider } from '../messages/unread-divider.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { markChannelRead } from '../data/unread.js';

export function markOpenChannelRead() {
  const channel = state.currentChannel;
  if (!channel || !state.currentUser) return;
  removeUnreadDivider();
  const newest = state.messages[state.messages.length - 1];
  if (newest) {
    rpc('read.mark', { channel_id: channel.id, user_id: state.currentUser.id, last_read_msg: newest.id })
      .catch((err) => { logError('read.mark failed:', err); });
  }
  if (markChannelRead(channel.id)) renderChannelList();
}
