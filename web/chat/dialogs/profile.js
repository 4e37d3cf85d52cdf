// A user's profile card under a clicked avatar or author name.
import { findUser } from '../core/lookups.js';
import { state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, layerRoot } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';
import { startDm } from './direct-messages.js';

let anchor = null;

export function showUserProfilePopover(event, userId) {
  closeProfile();
  const user = findUser(userId);
  if (!user) return;
  anchor = event && event.target ? (event.target.closest('[data-action]') || event.target) : null;
  const presence = state.presence[toId(user.id)];
  const status = (presence && presence.status) || user.status || 'offline';
  const self = state.currentUser && sameId(state.currentUser.id, user.id);
  const box = document.createElement('div');
  box.id = 'user-profile-popover';
  box.className = 'user-profile-popover';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Profile of ' + (user.name || 'user'));
  box.innerHTML = '<div class="profile-head">' + avatarHtml(user.name, 'avatar-lg', user.id) +
    '<div><div class="profile-name">' + escapeHtml(user.name) + '</div>' +
    '<div class="profile-status"><span class="status-dot-small' + (status === 'online' ? ' online' : '') + '" aria-hidden="true"></span> ' +
    escapeHtml(status) + '</div></div></div>' +
    (user.email ? '<div class="dialog-row-sub">' + escapeHtml(user.email) + '</div>' : '') +
    (user.alias ? '<div class="dialog-row-sub">@' + escapeHtml(user.alias) + '</div>' : '') +
    (user.status_text ? '<div class="dialog-row-sub">"' + escapeHtml(user.status_text) + '"</div>' : '') +
    '<div class="modal-actions">' +
    (self ? '' : '<button type="button" class="modal-btn primary" data-profile-dm>Send DM</button>') +
    '<button type="button" class="modal-btn cancel" data-profile-close>Close</button></div>';
  const at = anchor ? anchor.getBoundingClientRect() : { left: 8, bottom: 8 };
  box.style.left = Math.max(8, Math.min(at.left, window.innerWidth - 328)) + 'px';
  box.style.top = Math.min(at.bottom + 4, window.innerHeight - 200) + 'px';
  box.addEventListener('click', (e) => {
    if (e.target.closest('[data-profile-dm]')) { closeProfile(); startDm(user.id); } else if (e.target.closest('[data-profile-close]')) closeProfile();
  });
  box.addEventListener('keydown', (e) => {
    if (e.key === 'Escape') { e.stopPropagation(); closeProfile(); }
  });
  layerRoot().appendChild(box);
  document.addEventListener('mousedown', onOutside, true);
  const first = box.querySelector('button');
  if (first) first.focus();
}

function onOutside(e) {
  const box = $('user-profile-popover');
  if (!box || box.contains(e.target) || (anchor && anchor.contains(e.target))) return;
  closeProfile();
}

export function closeProfile() {
  const box = $('user-profile-popover');
  document.removeEventListener('mousedown', onOutside, true);
  if (!box) return;
  const back = anchor;
  box.remove();
  anchor = null;
  if (back && back.isConnected && back.focus) back.focus();
}
