import { layerRoot } from './dom.js';

const TOAST_MS = 2000;
const TOAST_SLIDE_MS = 300;

// A short notice at the bottom of the window; type "success" or "error".
export function showToast(text, type) {
  const el = document.createElement('div');
  el.className = 'toast ' + (type || 'success');
  el.setAttribute('role', type === 'error' ? 'alert' : 'status');
  el.textContent = String(text);
  layerRoot().appendChild(el);
  requestAnimationFrame(function () { el.classList.add('show'); });
  setTimeout(function () {
    el.classList.remove('show');
    setTimeout(function () { el.remove(); }, TOAST_SLIDE_MS);
  }, TOAST_MS);
}
