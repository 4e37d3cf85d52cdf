// A short notice at the bottom of the window; type "success" or "error".
import { createToaster } from '../../shared/toast.js';
import { layerRoot } from './dom.js';

export const showToast = createToaster({
  root: layerRoot,
  fill: (el, text, type) => {
    el.className = `toast ${type || 'success'}`;
    el.textContent = text;
  },
  show: (el) => requestAnimationFrame(() => el.classList.add('show')),
  hide: (el) => el.classList.remove('show'),
  visibleMs: 2000,
  leaveMs: 300,
});
