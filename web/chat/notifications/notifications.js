// Mentions: the notification poll (the bell's badge and the list its dropdown
// shows) and a browser notification for each mention that is new to the page.
import { selectChannel } from '../channels/channel.js';
import { findChannel, isDmKind, isOwn, userName } from '../core/lookups.js';
import { channelLevel, pausedUntil } from '../core/notification-levels.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { $, logError } from '../ui/dom.js';
import { updateUnreadCounts } from '../sidebar/unread.js';
import { countBadge } from '../util/format.js';
import { mentionNotice } from '../util/mention-notice.js';

const NOTIF_POLL_MS = 300000;

let pollTimer = null;
let unreadMentions = null;     // the last polled list; null before the first poll
const notified = new Set();    // mention ids already shown as a browser notification
// Message ids shown as a notification of their own: their mention (a direct
// message naming the user) is not shown again.
const notifiedMessages = new Set();

// The last polled unread mentions (for the notifications dropdown).
export function unreadMentionList() {
  return unreadMentions || [];
}

export function startNotificationPoll() {
  stopNotificationPoll();
  pollNotifications();
  pollTimer = setInterval(pollNotifications, NOTIF_POLL_MS);
}

export function stopNotificationPoll() {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
  unreadMentions = null;
  notified.clear();
  notifiedMessages.clear();
}

// Asks once for permission to notify, while the user has not decided.
export function askNotificationPermission() {
  try {
    if (typeof Notification !== 'undefined' && Notification.permission === 'default') {
      Promise.resolve(Notification.requestPermission()).catch(() => {});
    }
  } catch (e) { /* not offered by this browser */ }
}

export async function pollNotifications() {
  if (!state.currentUser) return;
  try {
    let mentions = await rpc('mention.list', { user_id: state.currentUser.id, unread_only: true });
    mentions = Array.isArray(mentions) ? mentions : [];
    if (unreadMentions) {
      const seen = new Set(unreadMentions.map((m) => m.id));
      mentions.filter((m) => !seen.has(m.id)).forEach((m) => showMentionNotification(fromData(m)));
    }
    const badge = $('notif-badge');
    if (badge) {
      badge.textContent = countBadge(mentions.length);
      badge.hidden = mentions.length === 0;
    }
    unreadMentions = mentions;
  } catch {
    // the next poll tries again
  }
  await updateUnreadCounts();
}

// A polled mention with its message's fields taken from its `data` object.
function fromData(mention) {
  const data = mention.data && typeof mention.data === 'object' ? mention.data : null;
  if (!data) return mention;
  return {
    id: mention.id, sender_name: mention.sender_name, channel_name: mention.channel_name,
    sender_id: data.sender_id, channel_id: data.channel_id, content: data.content, message_id: data.message_id,
  };
}

// A browser notification for a mention, when allowed and the page is hidden;
// once per mention, whether it came live or through a poll.
export function showMentionNotification(mention) {
  if (!mention || typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  if (!document.hidden) return;
  if (pausedUntil() != null || (mention.channel_id != null && channelLevel(mention.channel_id) === 'nothing')) return;
  if (mention.id != null) {
    if (notified.has(mention.id)) return;
    notified.add(mention.id);
  }
  if (mention.message_id != null && notifiedMessages.has(String(mention.message_id))) return;
  const channel = mention.channel_id != null ? findChannel(mention.channel_id) : null;
  const notice = mentionNotice(mention, channel && channel.name);
  notify(notice.title, { body: notice.body, tag: notice.tag }, channel);
}

// "All messages" notifies of every message; "Mentions and direct messages"
// (the default) of every message in a direct or group conversation too,
// mentions coming as mentions.
function notifiesOf(channel, channelId) {
  const level = channelLevel(channelId);
  return level === 'all' || (level === 'mentions' && isDmKind(channel));
}

// A browser notification for any message of others that its conversation's
// level asks for (see notifiesOf), when allowed, not paused and the page is hidden. The page being
// shown is asked first: the permission is a question to the browser, which
// a live message on a shown page need not wait for.
export function showMessageNotification(message) {
  if (!message || !document.hidden || isOwn(message)) return;
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  if (pausedUntil() != null) return;
  const channel = findChannel(message.channel_id);
  if (!notifiesOf(channel, message.channel_id)) return;
  notifiedMessages.add(String(message.id));
  notify(userName(message.user_id) + (channel && !isDmKind(channel) ? ' in #' + channel.name : ''), {
    body: String(message.content || '').slice(0, 200), tag: 'vorn-message-' + message.id,
  }, channel);
}

// Shows a browser notification; a click brings this page forward on its channel.
function notify(title, options, channel) {
  try {
    const shown = new Notification(title, options);
    shown.onclick = () => {
      window.focus();
      if (channel) selectChannel(channel.id);
      shown.close();
    };
  } catch (err) {
    logError('Notification failed:', err);
  }
}
