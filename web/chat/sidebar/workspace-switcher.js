// The workspace switcher: a menu under the workspace header.
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';

export function toggleWorkspaceSwitcher() {
  const menu = $('ws-dropdown');
  if (!menu) return;
  if (menu.classList.contains('open')) { closeWorkspaceSwitcher(); return; }
  const header = $('ws-header');
  if (header) menu.style.width = header.offsetWidth + 'px';
  menu.innerHTML = state.workspaces.map((ws) => {
    const current = state.currentWorkspace && sameId(state.currentWorkspace.id, ws.id);
    return '<button type="button" role="menuitem" class="ws-item' + (current ? ' current' : '') +
      '" data-action="pick-workspace" data-workspace-id="' + toId(ws.id) + '">' +
      (current ? '<i class="bi bi-check2" aria-hidden="true"></i> ' : '') + escapeHtml(ws.name || 'Workspace') + '</button>';
  }).join('');
  menu.classList.add('open');
  if (header) header.setAttribute('aria-expanded', 'true');
  const first = menu.querySelector('.ws-item');
  if (first) first.focus();
}

export function isWorkspaceSwitcherOpen() {
  const menu = $('ws-dropdown');
  return !!(menu && menu.classList.contains('open'));
}

export function closeWorkspaceSwitcher() {
  const menu = $('ws-dropdown');
  if (!menu || !menu.classList.contains('open')) return;
  const hadFocus = menu.contains(document.activeElement);
  menu.classList.remove('open');
  const header = $('ws-header');
  if (header) {
    header.setAttribute('aria-expanded', 'false');
    if (hadFocus) header.focus();
  }
}
