// Small DOM helpers shared by the views: elements by id, dialogs, badges,
// one-line table messages and confirmations.
import { escapeHtml } from '../shared/escape.js';

import { byId } from '../shared/dom.js';

export { byId };

export function valueOf(id) {
  const el = byId(id);
  return el ? el.value : '';
}

export function setValue(id, value) {
  const el = byId(id);
  if (el) el.value = value ?? '';
}

function modal(id) {
  const el = byId(id);
  return el && window.bootstrap ? window.bootstrap.Modal.getOrCreateInstance(el) : null;
}

// `field`, when given, takes the focus once the dialog has faded in, unless
// the person chose another field of it meanwhile.
export function showModal(id, field) {
  const m = modal(id);
  if (!m) return;
  const el = byId(id);
  if (field) firstFocus.set(el, field);
  else firstFocus.delete(el);
  // Already open (shown again with other contents): no fade, no shown event.
  if (field && el.classList.contains('show') && !opening.has(el)) field.focus();
  m.show();
}

// Bootstrap ignores hide() while a dialog is still fading in: a dialog
// closed then (a quick Cancel, a save answered at once) closes once shown.
const opening = new WeakSet();
document.addEventListener('show.bs.modal', (event) => {
  if (event.defaultPrevented) return;
  opening.add(event.target);
  chosen.delete(event.target);
});
for (const settled of ['shown.bs.modal', 'hidden.bs.modal']) document.addEventListener(settled, (event) => opening.delete(event.target));

// Bootstrap moves the focus to the dialog itself once it has faded in, and
// what was typed into a field during the fade would go nowhere from then on:
// the field the person chose keeps the focus.
const chosen = new WeakMap();
const firstFocus = new WeakMap();
document.addEventListener('focusin', (event) => {
  const dialog = event.target.closest ? event.target.closest('.modal') : null;
  if (dialog && dialog !== event.target && opening.has(dialog)) chosen.set(dialog, event.target);
});
document.addEventListener('shown.bs.modal', (event) => {
  const field = chosen.get(event.target) || firstFocus.get(event.target);
  chosen.delete(event.target);
  if (field && field.isConnected && event.target.contains(field)) field.focus();
});

export function hideModal(id) {
  const m = modal(id);
  if (!m) return;
  const el = byId(id);
  if (opening.has(el)) el.addEventListener('shown.bs.modal', () => m.hide(), { once: true });
  else m.hide();
}

export function setBadge(name, count) {
  const badge = byId(`badge-${name}`);
  if (badge) badge.textContent = String(count);
}

// A table body holding one centred line of text.
export function tableMessage(tbody, columns, text) {
  tbody.innerHTML = `<tr><td colspan="${columns}" class="text-center text-body-secondary py-4">${escapeHtml(text)}</td></tr>`;
}

// Fills a <select>, keeping its first (prompt) option and the current choice
// when it is still offered.
export function fillSelect(id, items, label) {
  const select = byId(id);
  if (!select) return;
  const chosen = select.value;
  const prompt = select.options[0] ? select.options[0].outerHTML : '';
  select.innerHTML = prompt + items.map((item) => `<option value="${escapeHtml(item.id)}">${escapeHtml(label(item))}</option>`).join('');
  if (items.some((item) => String(item.id) === chosen)) select.value = chosen;
}

// The page's own confirmation (a Bootstrap dialog, made on first use), in
// place of the browser's confirm(): resolves true for `action` ("Delete",
// "Archive"), false for Cancel, Escape or a click beside it, once the dialog
// has gone. Without Bootstrap's script, the browser's own question.
const CONFIRM_ID = 'confirmModal';

function confirmDialog() {
  let el = byId(CONFIRM_ID);
  if (el) return el;
  el = document.createElement('div');
  el.className = 'modal fade';
  el.id = CONFIRM_ID;
  el.tabIndex = -1;
  el.setAttribute('aria-labelledby', 'confirm-question');
  el.innerHTML = '<div class="modal-dialog modal-dialog-centered"><div class="modal-content">'
    + '<div class="modal-body"><p id="confirm-question" class="mb-0"></p></div>'
    + '<div class="modal-footer"><button type="button" class="btn btn-secondary" data-bs-dismiss="modal" data-cancel>Cancel</button>'
    + '<button type="button" class="btn btn-danger" data-confirm>OK</button></div></div></div>';
  document.body.appendChild(el);
  return el;
}

export function confirmed(question, action = 'OK') {
  if (!window.bootstrap) return Promise.resolve(window.confirm(question));
  const el = confirmDialog();
  el.querySelector('#confirm-question').textContent = question;
  const ok = el.querySelector('[data-confirm]');
  ok.textContent = action;
  return new Promise((resolve) => {
    let answer = false;
    const onOk = () => { answer = true; hideModal(CONFIRM_ID); };
    ok.addEventListener('click', onOk);
    el.addEventListener('hidden.bs.modal', () => { ok.removeEventListener('click', onOk); resolve(answer); }, { once: true });
    showModal(CONFIRM_ID, el.querySelector('[data-cancel]'));
  });
}
