// Short notices in the top right corner, gone after three seconds.
import { escapeHtml } from './format.js';

const ICONS = {
  error: 'bi-exclamation-circle',
  danger: 'bi-exclamation-circle',
  success: 'bi-check-circle',
  warning: 'bi-exclamation-triangle',
};
const VISIBLE_MS = 3000;
const FADE_MS = 200;

export function showToast(message, type = 'info') {
  const container = document.getElementById('toast-container');
  if (!container) return;
  const kind = String(type);
  const toast = document.createElement('div');
  toast.className = `toast toast-${kind} show`;
  toast.setAttribute('role', kind === 'error' || kind === 'danger' ? 'alert' : 'status');
  toast.innerHTML = `<div class="toast-body d-flex align-items-center gap-2"><i class="bi ${ICONS[kind] || 'bi-info-circle'}" aria-hidden="true"></i><span>${escapeHtml(message)}</span></div>`;
  container.append(toast);
  setTimeout(() => {
    toast.classList.add('toast-fading');
    setTimeout(() => toast.remove(), FADE_MS);
  }, VISIBLE_MS);
}
