// Live events from the WebSocket, applied to the store and the views.
import { refreshMemberCount, renderChannelHeader } from '../channels/channel.js';
import { onTyping } from '../composer/typing.js';
import { renderOutbox } from '../composer/outbox-view.js';
import { isLeaving, showMembersPanel } from '../dialogs/members.js';
import { showPinnedMessages } from '../dialogs/pinned.js';
import { huddleChannelOf, refreshChannelHuddleIndicator } from '../huddles/indicator.js';
import { huddleManager } from '../core/huddle-manager.js';
import { findIn, isOwn } from '../core/lookups.js';
import { announceArrival } from '../messages/announcer.js';
import { drawAdded, removeMessage } from '../messages/list.js';
import { redrawActions, redrawMessageText, redrawReactions, redrawReplyBadge } from '../messages/redraw.js';
import { NEAR_BOTTOM_PX, lastKnownOffset, scrollToBottom } from '../messages/scroll.js';
import { pollNotifications, showMentionNotification, showMessageNotification } from '../notifications/notifications.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { resetLiveCursor } from '../data/live-cursor.js';
import { updateCanvas } from '../data/canvases.js';
import { addChannel, findChannelById, removeChannel, replaceChannel } from '../data/channels.js';
import { setPresence } from '../data/users.js';
import { loadCanvases, renderCanvasList } from '../canvases/canvases.js';
import { applyLiveEvent } from '../data/live.js';
import { findInFeed, setMessageField, updateMessage } from '../data/messages.js';
import { redrawThreadMessageText, renderThread } from '../threads/thread.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { updateUnreadCounts } from '../sidebar/unread.js';
import { sameId, toId } from '../util/ids.js';
import { resetChannelView } from '../channels/workspace.js';
import { catchUp } from './catch-up.js';
import { isOwnMarkEcho, markReadSoon } from '../sidebar/read-marks.js';
import { atPresent } from '../messages/feed-window.js';

export function dispatchLiveEvent(ev) {
  switch (ev.type) {
    case 'resume.failed':
      console.info('Resume failed:', ev.reason);
      resetLiveCursor();
      catchUp();
      break;
    case 'message.created': onMessageCreated(ev.message); break;
    case 'message.updated': onMessageUpdated(ev.message); break;
    case 'message.deleted': removeMessage(ev.message_id); break;
    case 'message.reacted': {
      const reacted = setMessageField(ev.message_id, 'reactions', Array.isArray(ev.reactions) ? ev.reactions : []);
      if (reacted.length > 0) redrawReactions(reacted[0]);
      break;
    }
    case 'message.pin_updated': {
      const pinned = setMessageField(ev.message_id, 'pinned', !!ev.pinned);
      if (pinned.length > 0) redrawActions(pinned[0]);
      if (document.getElementById('pinned-modal')) showPinnedMessages({ rebuild: true });
      break;
    }
    case 'typing.start':
    case 'typing.stop':
      onTyping(ev);
      break;
    case 'huddle.started_or_joined':
    case 'huddle.participant_left':
    case 'huddle.ended': {
      const huddleChannel = huddleChannelOf(ev);
      if (huddleChannel != null) refreshChannelHuddleIndicator(huddleChannel);
      const manager = huddleManager();
      if (manager && typeof manager.handleWsEvent === 'function') {
        try { manager.handleWsEvent(ev); } catch (e) { logError('Huddle event failed:', e); }
      }
      break;
    }
    case 'presence.update': {
      if (setPresence(ev.user_id, ev.status, ev.last_seen)) renderChannelList();
      break;
    }
    case 'read.updated':
      if (state.currentUser && sameId(ev.user_id, state.currentUser.id) && !isOwnMarkEcho(ev)) pollNotifications();
      break;
    case 'mention.created':
      pollNotifications();
      showMentionNotification(ev.mention || ev);
      break;
    case 'channel.added': {
      if (!addChannel(ev.channel, state.currentUser && state.currentUser.id)) break;
      renderChannelList();
      updateUnreadCounts();
      break;
    }
    case 'channel.updated': {
      const updated = ev.channel;
      if (!updated || updated.id == null) break;
      replaceChannel(updated);
      if (state.currentChannel && sameId(state.currentChannel.id, updated.id)) {
        state.currentChannel = updated;
        renderChannelHeader();
      }
      renderChannelList();
      break;
    }
    case 'channel.archived': {
      const known = findChannelById(ev.channel_id);
      if (!known) break;
      const archived = { ...known, archived_at: ev.archived_at || new Date().toISOString() };
      replaceChannel(archived);
      if (state.currentChannel && sameId(state.currentChannel.id, ev.channel_id)) {
        state.currentChannel = findChannelById(ev.channel_id);
        renderChannelHeader();
      }
      renderChannelList();
      break;
    }
    case 'channel.removed': {
      const removedId = ev.channel_id;
      removeChannel(removedId);
      if (state.currentChannel && sameId(state.currentChannel.id, removedId)) {
        resetChannelView();
        if (!isLeaving(removedId)) showToast('You were removed from this channel');
      }
      renderChannelList();
      break;
    }
    case 'canvas.updated':
      // A save of a listed canvas moves it first with its new title; one not
      // listed yet (made before this page loaded the list) brings the list.
      if (!ev.canvas) break;
      if (updateCanvas(ev.canvas)) renderCanvasList();
      else if (state.currentWorkspace && sameId(ev.canvas.workspace_id, state.currentWorkspace.id)) loadCanvases();
      break;
    case 'channel.member_left':
      if (state.currentChannel && sameId(state.currentChannel.id, ev.channel_id)) {
        refreshMemberCount();
        if (document.getElementById('members-modal')) showMembersPanel();
      }
      break;
    default:
      console.info('Unknown event type:', ev.type);
  }
}

// The data first, then what it changed is drawn.
function onMessageCreated(message) {
  if (!message || message.id == null) return;
  showMessageNotification(message);
  const open = state.currentChannel ? toId(state.currentChannel.id) : null;
  const me = state.currentUser ? toId(state.currentUser.id) : null;
  const change = applyLiveEvent({ type: 'message.created', message }, { me, openChannelId: open, atPresent: atPresent() });
  if (change.thread) renderThread();
  // The user's own message, back before its send's answer: its "Sending…" copy goes.
  if (message.client_key != null) renderOutbox();
  if (change.replyCounted) redrawReplyBadge(message.thread_id);
  if (change.unread) renderChannelList();
  if (!change.feed) return;
  // At the very newest the reversed list stays there by itself; writing
  // the offset would force a layout of the whole list. The offset is the
  // one the last scroll event saw: reading it here could force a style pass.
  const offset = lastKnownOffset();
  drawAdded(message, change.previous);
  if (Math.abs(offset) < NEAR_BOTTOM_PX && offset !== 0) scrollToBottom();
  markReadSoon(message);
  if (!isOwn(message)) announceArrival(message);
}

function onMessageUpdated(message) {
  if (!message || message.id == null) return;
  updateMessage(message);
  const inFeed = findInFeed(message.id);
  const inThread = findIn(state.threadReplies, message.id) ||
    (state.threadParent && state.threadParent.id === message.id ? state.threadParent : null);
  if (inFeed) redrawMessageText(inFeed);
  if (inThread) redrawThreadMessageText(inThread);
}
