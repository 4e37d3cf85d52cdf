// The outbox on screen: the open conversation's unsent messages after its
// list, marked "Sending…" or "Not sent" with Retry, Edit and Discard.
import { renderMarkdown } from '../markdown/render.js';
import { messagesContainer } from '../messages/elements.js';
import { rpc } from '../core/rpc.js';
import { isOpenChannel, state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, logError } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { fileNameHtml } from '../../shared/file-name.js';
import { sameId } from '../util/ids.js';
import { renderPendingAttachments } from './attachments.js';
import { autoGrow, composerFor, updateSendButton } from './composer.js';
import { findItem, outboxItems, removeItem, retryItem } from './outbox.js';

function itemHtml(item) {
  const me = state.currentUser;
  const name = me ? me.name : '';
  const failed = item.status === 'failed';
  const files = item.attachments.map((a) => {
    return '<span class="attachment-chip"><i class="bi bi-paperclip" aria-hidden="true"></i> ' + fileNameHtml(a.filename) + '</span>';
  }).join('');
  const key = escapeHtml(item.key);
  return '<div class="message outbox-item' + (failed ? ' failed' : '') + '" data-outbox-key="' + key + '">' +
    '<div class="message-gutter">' + avatarHtml(name, '', me ? me.id : null) + '</div>' +
    '<div class="message-body"><div class="message-header"><span class="message-author">' + escapeHtml(name) + '</span>' +
    '<span class="outbox-status">' + (failed ? 'Not sent' : 'Sending\u2026') + '</span></div>' +
    '<div class="message-content"><div class="message-text markdown-body" dir="auto">' + renderMarkdown(item.content) + '</div></div>' +
    (files ? '<div class="message-attachments">' + files + '</div>' : '') +
    (failed
      ? '<div class="outbox-actions">' +
        '<button type="button" class="modal-btn" data-outbox-action="retry" data-outbox-key="' + key + '">Retry</button>' +
        '<button type="button" class="modal-btn" data-outbox-action="edit" data-outbox-key="' + key + '">Edit</button>' +
        '<button type="button" class="modal-btn" data-outbox-action="discard" data-outbox-key="' + key + '">Discard</button></div>'
      : '') +
    '</div></div>';
}

// An item whose message is already drawn (its live event came before the
// send's answer) is not drawn a second time beside it.
const arrived = (messages, item) => Array.isArray(messages) && messages.some((m) => m && m.client_key === item.key);

function place(box, id, html, first) {
  if (!box) return;
  let el = document.getElementById(id);
  if (!html) { if (el) el.remove(); return; }
  if (!el) {
    el = document.createElement('div');
    el.id = id;
    el.className = 'outbox-list';
  }
  if (el.parentNode !== box || (first ? box.firstChild !== el : box.lastChild !== el)) {
    if (first) box.insertBefore(el, box.firstChild);
    else box.appendChild(el);
  }
  el.innerHTML = html;
}

// The main feed's items. The feed is a reversed column: the first child is
// drawn at the bottom, under the newest message.
export function renderChannelOutbox() {
  const channel = state.currentChannel;
  const html = outboxItems()
    .filter((it) => it.thread_id == null && channel && isOpenChannel(it.channel_id) && !arrived(state.messages, it))
    .map(itemHtml).join('');
  place(messagesContainer(), 'outbox-main', html, true);
}

export function renderThreadOutbox() {
  const parent = state.threadParent;
  const html = outboxItems()
    .filter((it) => parent && sameId(it.thread_id, parent.id) && !arrived(state.threadReplies, it))
    .map(itemHtml).join('');
  place($('thread-messages'), 'outbox-thread', html, false);
}

export function renderOutbox() {
  renderChannelOutbox();
  renderThreadOutbox();
}

// Back into its composer: the text (after anything typed since) and the
// attachments, which stay uploaded.
function editItem(item) {
  const target = item.thread_id != null ? 'thread' : 'main';
  const c = composerFor(target);
  if (!c.input) return;
  removeItem(item.key);
  c.input.value = c.input.value.trim() ? c.input.value.replace(/\s*$/, '\n') + item.content : item.content;
  item.attachments.forEach((a) => { c.pending.push(a); });
  renderPendingAttachments(target);
  autoGrow(c.input);
  updateSendButton(target);
  c.input.dispatchEvent(new Event('input'));
  c.input.focus();
}

function discardItem(item) {
  removeItem(item.key);
  item.attachments.forEach((a) => {
    rpc('attachment.delete', { id: a.id }).catch((err) => { logError('attachment.delete failed:', err); });
  });
}

export function onOutboxClick(e) {
  const button = e.target.closest ? e.target.closest('[data-outbox-action]') : null;
  if (!button) return;
  const item = findItem(button.getAttribute('data-outbox-key'));
  if (!item) return;
  const action = button.getAttribute('data-outbox-action');
  if (action === 'retry') retryItem(item.key);
  else if (action === 'edit') editItem(item);
  else if (action === 'discard') discardItem(item);
}
