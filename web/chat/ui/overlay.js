// Dialog overlays: a backdrop (class "modal-overlay") holding a box (class
// "modal-dialog"). While one is open, Tab cycles within it; closing it
// returns focus to where it was. A click on the backdrop or on an element
// with `data-close` closes it.
import { escapeHtml } from '../../shared/escape.js';
import { layerRoot } from './dom.js';

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), ' +
  'textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

export const opened = [];   // { overlay, returnFocus, onClose }, the topmost last

// Opens the dialog `id` (an open one of that id is replaced) with the given
// inner markup, titled `label` for assistive technology. `onClose` runs when
// it closes by any way.
export function openOverlay(id, innerHtml, { label, onClose } = {}) {
  const old = document.getElementById(id);
  if (old) closeOverlay(old);
  const overlay = document.createElement('div');
  overlay.className = 'modal-overlay';
  overlay.id = id;
  overlay.innerHTML = '<div class="modal-dialog" role="dialog" aria-modal="true"' +
    (label ? ' aria-label="' + escapeHtml(label) + '"' : '') + '>' +
    innerHtml + '</div>';
  overlay.addEventListener('click', (e) => {
    if (e.target === overlay || (e.target.closest && e.target.closest('[data-close]'))) closeOverlay(overlay);
  });
  layerRoot().appendChild(overlay);
  trapFocus(overlay, onClose);
  return overlay;
}

// Keeps focus inside `container` (an overlay already in the page) until
// closeOverlay(container); its first control gets focus now. A layer that the
// user must answer (the identity picker) is not `dismissable` by Escape.
export function trapFocus(container, onClose, { dismissable = true } = {}) {
  opened.push({ overlay: container, returnFocus: document.activeElement, onClose, dismissable });
  container.addEventListener('keydown', keepTabInside);
  const first = container.querySelector('[autofocus]') || container.querySelector(FOCUSABLE);
  if (first) first.focus();
}

function keepTabInside(e) {
  if (e.key !== 'Tab') return;
  const items = Array.from(e.currentTarget.querySelectorAll(FOCUSABLE)).filter((el) => el.offsetParent !== null);
  if (items.length === 0) { e.preventDefault(); return; }
  const first = items[0], last = items[items.length - 1];
  if (e.shiftKey && (document.activeElement === first || !e.currentTarget.contains(document.activeElement))) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}

// Closes an overlay opened by openOverlay (removed) or trapFocus (hidden).
export function closeOverlay(overlay) {
  const at = opened.findIndex((entry) => entry.overlay === overlay);
  const entry = at === -1 ? null : opened.splice(at, 1)[0];
  overlay.removeEventListener('keydown', keepTabInside);
  if (overlay.hasAttribute('data-static')) overlay.hidden = true;
  else overlay.remove();
  if (entry && entry.returnFocus && entry.returnFocus.isConnected) entry.returnFocus.focus();
  if (entry && entry.onClose) entry.onClose();
}

// The overlay on top that Escape may close, if any is open.
export function topOverlay() {
  for (let i = opened.length - 1; i >= 0; i--) {
    const { overlay, dismissable } = opened[i];
    if (!overlay.isConnected || overlay.hidden) opened.splice(i, 1);
    else if (dismissable) return overlay;
  }
  return null;
}
