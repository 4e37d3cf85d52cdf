// Opening a channel in the main panel: its header, messages, member count
// and read marker.
import { showDraft } from '../composer/drafts.js';
import { renderChannelOutbox } from '../composer/outbox-view.js';
import { clearTypingUsers, stopTyping } from '../composer/typing.js';
import { channelDraftKey } from '../core/drafts-store.js';
import { refreshChannelHuddleIndicator } from '../huddles/indicator.js';
import { conversationName, findChannel, isDmKind } from '../core/lookups.js';
import { messageListEl } from '../messages/elements.js';
import { resetAnnouncements } from '../messages/announcer.js';
import { loadBackToFirstUnread, readMarker, unreadBeyondLoaded } from '../messages/first-unread.js';
import { feedEdges } from '../messages/feed-window.js';
import { removeHistoryEdge } from '../messages/history.js';
import { loadMessages } from '../messages/list.js';
import { removeUnreadDivider, showUnreadDivider } from '../messages/unread-divider.js';
import { writeRoute } from '../core/address-bar.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { unreadCountsSettled } from '../sidebar/unread.js';
import { isOpenChannel, setOpenChannel, state } from '../state.js';
import { closeThread } from '../threads/thread.js';
import { $, logError } from '../ui/dom.js';
import { closeDrawer } from '../ui/drawer.js';
import { escapeHtml } from '../../shared/escape.js';
import { toId } from '../util/ids.js';
import { markChannelRead, unreadCount } from '../data/unread.js';

export function renderChannelHeader() {
  const ch = state.currentChannel;
  if (!ch) return;
  const nameEl = $('ch-header-name');
  const descEl = $('ch-header-desc');
  const input = $('msg-input');
  if (isDmKind(ch)) {
    const peerName = conversationName(ch);
    if (nameEl) nameEl.textContent = peerName;
    if (input) input.placeholder = 'Message ' + peerName;
  } else {
    if (nameEl) nameEl.innerHTML = '<i class="bi ' + (ch.is_private ? 'bi-lock' : 'bi-hash') + '" aria-hidden="true"></i> ' + escapeHtml(ch.name);
    if (input) input.placeholder = 'Message #' + ch.name;
  }
  if (descEl) descEl.textContent = ch.description || '';
  showArchivedState(ch);
}

export const ARCHIVED_TEXT = 'This channel is archived';

export const isArchived = (channel) => !!(channel && channel.archived_at);

// An archived channel is read-only: a notice stands in place of both
// composers, and nothing can be sent or queued for it.
function showArchivedState(channel) {
  const archived = isArchived(channel);
  ['channel-view', 'thread-panel'].forEach((id) => {
    const region = $(id);
    const composer = region && region.querySelector(':scope > .composer');
    if (!composer) return;
    composer.hidden = archived;
    let notice = region.querySelector(':scope > .archived-notice');
    if (archived && !notice) {
      notice = document.createElement('div');
      notice.className = 'archived-notice';
      notice.setAttribute('role', 'status');
      notice.innerHTML = '<i class="bi bi-archive" aria-hidden="true"></i> ' + ARCHIVED_TEXT;
      composer.after(notice);
    } else if (!archived && notice) {
      notice.remove();
    }
  });
}

// Opens a channel in the main panel. The previous channel's thread panel
// closes and the user's typing notice there ends.
export async function selectChannel(id, options) {
  const channel = findChannel(id);
  if (!channel) return;
  // On a phone the drawer gives way to the conversation picked in it.
  closeDrawer({ restoreFocus: false });
  if (state.threadParent) closeThread({ keepRoute: true });
  stopTyping();
  // The count from before the channel is marked read places the divider.
  const unreadBefore = unreadCount(channel.id);
  removeUnreadDivider();
  resetAnnouncements();
  setOpenChannel(channel);
  const old = messageListEl();
  if (old) old.remove();
  removeHistoryEdge();
  if (!(options && options.keepRoute) && state.currentWorkspace) writeRoute([state.currentWorkspace.id, channel.id]);
  clearTypingUsers();
  const welcome = $('welcome-screen');
  if (welcome) welcome.hidden = true;
  const view = $('channel-view');
  if (view) view.hidden = false;
  renderChannelHeader();
  showDraft('main', channelDraftKey(channel.id));
  renderChannelOutbox();
  renderChannelList();
  // The member count does not wait for the messages (the huddle indicator
  // does: it redraws the huddle's card among them).
  refreshMemberCount();
  const counts = unreadCountsSettled();
  await loadMessages();
  if (!isOpenChannel(channel)) return;
  refreshChannelHuddleIndicator(channel.id);
  let unread = Math.max(unreadBefore, unreadCount(channel.id));
  // With more history than the newest page, the first unread message may lie
  // behind it: the counts (the page's first channel asks for them just
  // before) are awaited, and for more unread than loaded the read marker is
  // asked for while it is still from before the mark below.
  let figures = null;
  if (feedEdges.hasOlder) {
    figures = await counts;
    if (!isOpenChannel(channel)) return;
    unread = Math.max(unread, (figures && figures[toId(channel.id)]) || 0);
  }
  const marker = unreadBeyondLoaded(unread) ? await readMarker(channel) : null;
  if (!isOpenChannel(channel)) return;
  if (state.messages.length > 0 && state.currentUser) {
    const newest = state.messages[state.messages.length - 1];
    rpc('read.mark', { channel_id: channel.id, user_id: state.currentUser.id, last_read_msg: newest.id })
      .catch((err) => { logError('read.mark failed:', err); });
  }
  markChannelRead(channel.id);
  renderChannelList();
  // Counts asked for just before (the page's first channel) and answered
  // only now still place the divider: their first figure is from before the mark.
  if (!figures) figures = await counts;
  if (!isOpenChannel(channel)) return;
  unread = Math.max(unread, (figures && figures[toId(channel.id)]) || 0);
  const first = unreadBeyondLoaded(unread) ? await loadBackToFirstUnread(channel, unread, marker) : null;
  if (!isOpenChannel(channel)) return;
  showUnreadDivider(unread, first);
  if (markChannelRead(channel.id)) renderChannelList();
}

// The member count in the channel header; unchanged when the call fails.
export async function refreshMemberCount() {
  const channel = state.currentChannel;
  if (!channel) return;
  try {
    const members = await rpc('channel.member.list', { channel_id: channel.id });
    const el = $('member-count');
    if (el && Array.isArray(members) && isOpenChannel(channel)) el.textContent = String(members.length);
  } catch (err) {
    logError('channel.member.list failed:', err);
  }
}
