// The sidebar's channel and direct-message lists, their filter and their
// collapsible sections. Each row holds a button that opens its channel.
import { outboxItems } from '../composer/outbox.js';
import { channelDraftKey, hasDraft } from '../core/drafts-store.js';
import { conversationName, findUser } from '../core/lookups.js';
import { isMuted } from '../core/notification-levels.js';
import { state } from '../state.js';
import { unreadCount } from '../data/unread.js';
import { avatarHtml } from '../ui/avatar.js';
import { $ } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { countBadge } from '../util/format.js';
import { sameId, toId } from '../util/ids.js';

function unreadBadge(id) {
  const n = unreadCount(id);
  if (n <= 0) return '';
  return '<span class="visually-hidden">unread messages:</span><span class="unread-badge">' + countBadge(n) + '</span>';
}

function huddleIndicator(id) {
  const huddle = state.activeHuddles[id];
  if (!huddle) return '';
  const n = Number(huddle.participant_count) || 0;
  return '<button type="button" class="huddle-indicator" data-action="join-huddle" data-channel-id="' + id +
    '" title="Click to join active huddle (' + n + ' participant(s))"><i class="bi bi-headphones" aria-hidden="true"></i> ' +
    n + '</button>';
}

// The open channel's draft is in its composer; the others' show a pencil.
function draftMark(id, isOpen) {
  if (isOpen || !hasDraft(channelDraftKey(id))) return '';
  return '<i class="bi bi-pencil draft-mark" title="Draft" aria-hidden="true"></i><span class="visually-hidden">draft</span>';
}

// Unsent messages that are not under the open feed (another channel's, or a
// thread's, whose panel may be closed) mark their channel's row.
function unsentMark(id, isOpen) {
  const elsewhere = (it) => sameId(it.channel_id, id) && !(isOpen && it.thread_id == null);
  if (!outboxItems().some(elsewhere)) return '';
  return '<i class="bi bi-send unsent-mark" title="Unsent messages" aria-hidden="true"></i><span class="visually-hidden">unsent messages</span>';
}

function rowHtml(id, name, classes, icon, extra) {
  const current = classes.includes('active') ? ' aria-current="true"' : '';
  return '<li class="channel-item' + classes + '" data-channel-id="' + id + '" data-name="' + escapeHtml(name) + '">' +
    '<button type="button" class="channel-open" data-action="open-channel" data-channel-id="' + id + '"' + current + '>' +
    icon + '<span class="channel-name">' + escapeHtml(name) + '</span>' + draftMark(id, !!current) + unsentMark(id, !!current) + unreadBadge(id) + '</button>' + extra + '</li>';
}

export function renderChannelList() {
  const channelsEl = $('channels-list');
  const dmEl = $('dm-list');
  if (!channelsEl || !dmEl) return;
  const open = state.currentChannel;
  const channelRows = [];
  const dmRows = [];
  state.channels.forEach((c) => {
    const id = toId(c.id);
    if (Number.isNaN(id)) return;
    const classes = (open && sameId(open.id, id) ? ' active' : '') + (unreadCount(id) > 0 ? ' unread' : '') +
      (isMuted(id) ? ' muted' : '');
    if (c.kind === 'dm') {
      const peerId = state.dmPeers[id];
      const peer = findUser(peerId);
      const name = peer && peer.name ? peer.name : c.name;
      const status = peer && peer.status === 'online' ? 'online' : 'offline';
      const avatar = '<span class="dm-avatar" aria-hidden="true">' + avatarHtml(name, 'avatar-xs', peerId) +
        '<span class="presence-dot ' + status + '"></span></span>';
      dmRows.push(rowHtml(id, name, ' dm-item' + classes, avatar, ''));
    } else if (c.kind === 'group_dm') {
      const avatar = '<span class="dm-avatar group-avatar" aria-hidden="true"><i class="bi bi-people-fill"></i></span>';
      dmRows.push(rowHtml(id, conversationName(c), ' dm-item group-dm' + classes, avatar, ''));
    } else {
      const icon = '<i class="bi ' + (c.is_private ? 'bi-lock' : 'bi-hash') + '" aria-hidden="true"></i>';
      channelRows.push(rowHtml(id, c.name, classes, icon, huddleIndicator(id)));
    }
  });
  channelsEl.innerHTML = channelRows.join('');
  dmEl.innerHTML = dmRows.length ? dmRows.join('') :
    '<li class="sidebar-empty">No direct messages yet. Click <i class="bi bi-plus-lg" aria-hidden="true"></i> to start one.</li>';
  const search = $('channel-search');
  if (search && search.value) filterChannels(search.value);
}

// Hides the rows whose name does not contain the text, ignoring case.
export function filterChannels(text) {
  const needle = String(text || '').toLowerCase();
  ['channels-list', 'dm-list'].forEach((listId) => {
    const list = $(listId);
    if (!list) return;
    list.querySelectorAll('.channel-item').forEach((row) => {
      const name = (row.getAttribute('data-name') || '').toLowerCase();
      row.hidden = needle.length > 0 && !name.includes(needle);
    });
  });
}

export function toggleSection(listId) {
  const list = $(listId);
  if (!list) return;
  const collapsed = list.classList.toggle('collapsed');
  const caret = $(listId + '-caret');
  if (caret) caret.classList.toggle('collapsed', collapsed);
  const toggle = document.querySelector('[aria-controls="' + listId + '"]');
  if (toggle) toggle.setAttribute('aria-expanded', String(!collapsed));
}
