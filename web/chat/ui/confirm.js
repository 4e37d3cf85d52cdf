// The page's own confirmation dialog, in place of the browser's confirm():
// styled like the page's other dialogs, keyboard-trapped, and answered once.
import { escapeHtml } from '../../shared/escape.js';
import { closeOverlay, openOverlay } from './overlay.js';

// Resolves true when the user confirms, false on Cancel, Escape or a click
// on the backdrop. `confirmLabel` names the action ("Delete", "Leave").
export function confirmAction(question, { title, confirmLabel = 'OK', danger = false } = {}) {
  return new Promise((resolve) => {
    let answer = false;
    const heading = title || question;
    const overlay = openOverlay('confirm-modal',
      '<h2 id="confirm-title">' + escapeHtml(heading) + '</h2>' +
      (title ? '<p class="confirm-text">' + escapeHtml(question) + '</p>' : '') +
      '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close autofocus>Cancel</button>' +
      '<button type="button" class="modal-btn primary' + (danger ? ' danger' : '') + '" id="confirm-ok">' +
      escapeHtml(confirmLabel) + '</button></div>',
      { label: heading, onClose: () => { resolve(answer); } });
    overlay.querySelector('#confirm-ok').addEventListener('click', () => {
      answer = true;
      closeOverlay(overlay);
    });
  });
}
