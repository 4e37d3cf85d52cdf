// Short notices in the top right corner, gone after three seconds.
import { escapeHtml } from '../shared/escape.js';
import { createToaster } from '../shared/toast.js';

const ICONS = {
  error: 'bi-exclamation-circle',
  danger: 'bi-exclamation-circle',
  success: 'bi-check-circle',
  warning: 'bi-exclamation-triangle',
};

const toaster = createToaster({
  root: () => document.getElementById('toast-container'),
  fill: (el, text, kind) => {
    el.className = `toast toast-${kind} show`;
    el.innerHTML = `<div class="toast-body d-flex align-items-center gap-2"><i class="bi ${ICONS[kind] || 'bi-info-circle'}" aria-hidden="true"></i><span>${escapeHtml(text)}</span></div>`;
  },
  hide: (el) => el.classList.add('toast-fading'),
  visibleMs: 3000,
  leaveMs: 200,
});

export const showToast = (message, type = 'info') => toaster(message, String(type));
