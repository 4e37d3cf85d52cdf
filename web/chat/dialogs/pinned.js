// Pinned messages of the open channel, with unpinning; rebuilt in place by
// live pin events.
import { findMessage, userName } from '../core/lookups.js';
import { openMessage } from '../messages/history.js';
import { redrawActions } from '../messages/redraw.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../util/format.js';
import { toId } from '../util/ids.js';
import { plainText } from '../util/plain-text.js';
import { setMessageField } from '../data/messages.js';

const EMPTY = '<div class="dialog-empty">No pinned messages in this channel.</div>';

// A second open closes it; `rebuild` (live events) redraws it instead.
export async function showPinnedMessages(options) {
  const rebuild = !!(options && options.rebuild);
  const open = $('pinned-modal');
  if (open && !rebuild) { closeOverlay(open); return; }
  const channel = state.currentChannel;
  if (!channel) return;
  let overlay = open;
  if (!overlay) {
    overlay = openOverlay('pinned-modal',
      '<h2>Pinned Messages</h2><div class="dialog-list" id="pinned-list"><div class="dialog-empty">Loading...</div></div>' +
      '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Close</button></div>',
      { label: 'Pinned Messages' });
    overlay.querySelector('#pinned-list').addEventListener('click', onListClick);
  }
  const list = overlay.querySelector('#pinned-list');
  try {
    let messages = await rpc('message.list_pinned', { channel_id: channel.id });
    messages = Array.isArray(messages) ? messages : [];
    list.innerHTML = messages.length === 0 ? EMPTY : messages.map((m) => {
      return '<div class="dialog-row pinned-card" data-message-id="' + toId(m.id) + '">' +
        '<button type="button" class="dialog-row-main pinned-open" data-open-pinned aria-label="Go to message by ' + escapeHtml(userName(m.user_id)) + '">' +
        '<strong>' + escapeHtml(userName(m.user_id)) + '</strong> <span class="dialog-row-sub">' + escapeHtml(formatTime(m.created_at)) + '</span>' +
        '<div class="dialog-row-sub">' + escapeHtml(plainText(m.content)) + '</div></button>' +
        '<button type="button" class="icon-btn" data-unpin title="Unpin" aria-label="Unpin"><i class="bi bi-pin-angle-fill" aria-hidden="true"></i></button></div>';
    }).join('');
  } catch {
    list.innerHTML = '<div class="dialog-empty">Failed to load pinned messages.</div>';
  }
}

async function onListClick(e) {
  const card = e.target.closest('[data-message-id]');
  if (!card) return;
  const id = toId(card.getAttribute('data-message-id'));
  if (e.target.closest('[data-unpin]')) { unpin(id, card); return; }
  if (!e.target.closest('[data-open-pinned]')) return;
  closeOverlay($('pinned-modal'));
  if (state.currentChannel) await openMessage(state.currentChannel.id, id);
}

async function unpin(id, card) {
  try {
    await rpc('message.unpin', { id });
    const message = findMessage(id);
    if (message) { setMessageField(id, 'pinned', false); redrawActions(message); }
    const list = card.parentNode;
    card.remove();
    if (list && !list.querySelector('[data-message-id]')) list.innerHTML = EMPTY;
    showToast('Message unpinned');
  } catch {
    showToast('Failed to unpin', 'error');
  }
}
