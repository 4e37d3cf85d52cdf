// The bell's dropdown: the last polled unread mentions, each opening its
// channel, and "Mark all as read".
import { selectChannel } from '../channels/channel.js';
import { findChannel, isDmKind } from '../core/lookups.js';
import { pollNotifications, unreadMentionList } from '../notifications/notifications.js';
import { channelLevel, LEVELS, setChannelLevel } from '../core/notification-levels.js';
import { pauseNotifications, pauseTimeLeft, refreshPauseIndicator, resumeNotifications } from '../notifications/pause.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { PAUSE_CHOICES } from '../util/quiet-hours.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { $, layerRoot, logError } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../util/format.js';
import { toId } from '../util/ids.js';

export function showNotifications() {
  if ($('notif-dropdown')) { closeNotifications(); return; }
  const bell = $('notif-btn');
  const mentions = unreadMentionList();
  const box = document.createElement('div');
  box.id = 'notif-dropdown';
  box.className = 'notif-dropdown';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Notifications');
  box.innerHTML = (mentions.length === 0 ? '<div class="dialog-empty">No new notifications</div>'
    : '<div class="notif-list">' + mentions.map((m) => {
      const data = m.data && typeof m.data === 'object' ? m.data : m;
      return '<button type="button" class="notif-item" data-mention-id="' + toId(m.id) + '" data-channel-id="' + toId(data.channel_id) + '">' +
        '<strong>' + escapeHtml(m.sender_name || 'Someone') + ' mentioned you</strong>' +
        '<span class="notif-content" dir="auto">' + escapeHtml(data.content || '') + '</span>' +
        '<span class="dialog-row-sub">' + escapeHtml(m.created_at_text || formatTime(m.created_at)) + '</span></button>';
    }).join('') + '</div>') +
    '<button type="button" class="notif-footer" data-mark-all>Mark all as read</button>' + settingsHtml();
  if (bell) {
    const at = bell.getBoundingClientRect();
    box.style.top = (at.bottom + 6) + 'px';
    box.style.left = Math.max(8, Math.min(at.right - 350, window.innerWidth - 358)) + 'px';
    bell.setAttribute('aria-expanded', 'true');
  }
  box.addEventListener('click', onClick);
  box.addEventListener('change', onSettingChange);
  layerRoot().appendChild(box);
  setTimeout(() => { document.addEventListener('click', onOutsideClick); }, 0);
}

function closeNotifications() {
  const box = $('notif-dropdown');
  if (box) box.remove();
  document.removeEventListener('click', onOutsideClick);
  const bell = $('notif-btn');
  if (bell) bell.setAttribute('aria-expanded', 'false');
}

function onOutsideClick(e) {
  if (e.target.closest('#notif-dropdown') || e.target.closest('#notif-btn')) return;
  closeNotifications();
}

// The open channel's level and the pause, below the mentions.
function settingsHtml() {
  const channel = state.currentChannel;
  let html = '<div class="notif-settings">';
  if (channel) {
    const level = channelLevel(channel.id);
    const place = isDmKind(channel) ? 'this conversation' : '#' + channel.name;
    html += '<label>Notify me in ' + escapeHtml(place) + ' about <select id="notif-level">' +
      LEVELS.map((l) => '<option value="' + l.id + '"' + (l.id === level ? ' selected' : '') + '>' + escapeHtml(l.label) + '</option>').join('') +
      '</select></label>';
  }
  refreshPauseIndicator();
  const left = pauseTimeLeft();
  if (left) {
    html += '<span class="notif-pause-state" id="notif-pause-state">Notifications paused, ' + escapeHtml(left) + '</span>' +
      '<button type="button" class="notif-resume" data-resume>Resume notifications</button>';
  } else {
    html += '<label>Pause notifications <select id="notif-pause"><option value="">Not paused</option>' +
      PAUSE_CHOICES.map((c) => '<option value="' + c.id + '">' + escapeHtml(c.label) + '</option>').join('') + '</select></label>';
  }
  return html + '</div>';
}

function onSettingChange(e) {
  if (e.target.id === 'notif-level' && state.currentChannel) {
    setChannelLevel(state.currentChannel.id, e.target.value);
    renderChannelList();
  } else if (e.target.id === 'notif-pause' && e.target.value) {
    pauseNotifications(e.target.value);
    closeNotifications();
  }
}

function onClick(e) {
  if (!state.currentUser) return;
  if (e.target.closest('[data-resume]')) {
    resumeNotifications();
    closeNotifications();
    return;
  }
  if (e.target.closest('[data-mark-all]')) {
    closeNotifications();
    rpc('mention.mark_read', { user_id: state.currentUser.id })
      .catch((err) => { logError('mention.mark_read failed:', err); })
      .then(pollNotifications);
    return;
  }
  const item = e.target.closest('[data-mention-id]');
  if (!item) return;
  closeNotifications();
  rpc('mention.mark_read', { mention_id: toId(item.getAttribute('data-mention-id')), user_id: state.currentUser.id })
    .catch((err) => { logError('mention.mark_read failed:', err); })
    .then(pollNotifications);
  const channel = findChannel(toId(item.getAttribute('data-channel-id')));
  if (channel) selectChannel(channel.id);
}
