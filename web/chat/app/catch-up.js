// After a reconnect (or a failed resume): what the page missed while away.
import { MESSAGE_LIMIT, addMessage, loadMessages, messagesUnavailable } from '../messages/list.js';
import { isNearBottom, scrollToBottom } from '../messages/scroll.js';
import { pollNotifications } from '../notifications/notifications.js';
import { onConnectivityChange } from '../core/connectivity.js';
import { rpc } from '../core/rpc.js';
import { isOpenChannel, state } from '../state.js';
import { logError } from '../ui/dom.js';
import { updateUnreadCounts } from '../sidebar/unread.js';

// Messages that could not be loaded come as soon as the service answers
// again, without waiting for the socket's next reconnect.
onConnectivityChange((online) => { if (online && messagesUnavailable()) loadMessages(); });

// Unread counts, mentions, and the messages that the open channel missed.
export async function catchUp() {
  updateUnreadCounts();
  pollNotifications();
  const channel = state.currentChannel;
  if (channel && messagesUnavailable()) { await loadMessages(); return; }
  if (!channel || state.messages.length === 0) return;
  const newest = state.messages[state.messages.length - 1];
  try {
    const messages = await rpc('message.list', { channel_id: channel.id, since_id: newest.id, limit: MESSAGE_LIMIT });
    if (!isOpenChannel(channel) || !Array.isArray(messages)) return;
    const atBottom = isNearBottom();
    let added = false;
    messages.forEach((m) => { if (addMessage(m)) added = true; });
    if (added && atBottom) scrollToBottom();
  } catch (err) {
    logError('Catch-up failed:', err);
  }
}
