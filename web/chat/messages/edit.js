// Editing a message in place, and edits saved in the separate editor page
// that come back through browser storage.
import { hooks } from '../core/hooks.js';
import { findIn, findMessage } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { showToast } from '../ui/toast.js';
import { toId } from '../util/ids.js';
import { messageEl, threadMessageEl } from './elements.js';
import { renderMessages } from './list.js';
import { redrawMessageText } from './redraw.js';
import { updateMessage } from '../data/messages.js';

const EDIT_SAVED_PREFIX = 'vorn-edit-saved-';

// Inline editing of a message on screen, in the main feed or the thread panel.
export function editMessage(messageId) {
  const message = findMessage(messageId);
  if (!message) return;
  let el = messageEl(messageId);
  let inThread = false;
  if (!el || (state.threadParent && findIn(state.threadReplies, messageId) && !findIn(state.messages, messageId))) {
    el = threadMessageEl(messageId);
    inThread = true;
  }
  if (!el) return;
  const content = el.querySelector('.message-content');
  if (!content || content.querySelector('.edit-box')) return;
  content.innerHTML = '<div class="edit-box"><textarea class="edit-input" rows="3" dir="auto" aria-label="Edit message"></textarea>' +
    '<div class="edit-actions"><button type="button" class="modal-btn cancel" data-edit="cancel">Cancel</button>' +
    '<button type="button" class="modal-btn primary" data-edit="save">Save</button></div></div>';
  const area = content.querySelector('textarea');
  area.value = String(message.content || '');
  const redraw = () => {
    if (inThread) hooks.redrawThreadMessageText(message);
    else redrawMessageText(message);
  };
  const save = async () => {
    const text = area.value.trim();
    if (!text || text === String(message.content || '').trim()) { redraw(); return; }
    area.disabled = true;
    try {
      await rpc('message.update', { id: message.id, content: text });
      updateMessage({ id: message.id, content: text, edited: true });
      redraw();
      if (state.threadParent) hooks.reloadThreadReplies();
      showToast('Message updated');
    } catch {
      area.disabled = false;
      showToast('Failed to update', 'error');
    }
  };
  area.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); redraw(); } else if (e.key === 'Enter' && !e.shiftKey) { e.preventDefault(); save(); }
  });
  content.querySelector('[data-edit="cancel"]').addEventListener('click', redraw);
  content.querySelector('[data-edit="save"]').addEventListener('click', save);
  area.focus();
  area.setSelectionRange(area.value.length, area.value.length);
}

// An edit saved in the editor page comes back through storage.
export function onStorage(e) {
  if (!e.key || e.key.indexOf(EDIT_SAVED_PREFIX) !== 0) return;
  const id = toId(e.key.slice(EDIT_SAVED_PREFIX.length));
  try { window.localStorage.removeItem(e.key); } catch (err) { /* ignore */ }
  if (e.newValue === null || Number.isNaN(id)) return;
  const message = findIn(state.messages, id);
  if (!message) return;
  updateMessage({ id: message.id, content: e.newValue, edited: true });
  renderMessages();
  showToast('Message updated');
}
