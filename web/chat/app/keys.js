// Page-wide keys: the rows of the shortcut table (shortcuts.js) first, then
// Escape closing the topmost layer; and the shortcut dialog, drawn from the
// same table.
import { closeEmojiPicker, isEmojiPickerOpen } from '../composer/emoji-picker.js';
import { closeContextMenu, isContextMenuOpen } from '../messages/context-menu.js';
import { isInMessageList } from '../messages/keyboard-nav.js';
import { closeWorkspaceSwitcher, isWorkspaceSwitcherOpen } from '../sidebar/workspace-switcher.js';
import { state } from '../state.js';
import { closeThread } from '../threads/thread.js';
import { closeDrawer, isDrawerOpen } from '../ui/drawer.js';
import { closeOverlay, openOverlay, topOverlay } from '../ui/overlay.js';
import { escapeHtml } from '../../shared/escape.js';
import { SCOPE_TITLES, SHORTCUTS } from './shortcuts.js';

const HELP_KEYS = 'Ctrl/Cmd+/';

const isHelpKey = (e) => (e.ctrlKey || e.metaKey) && !e.altKey && e.key === '/';

export function showKeyboardShortcuts() {
  const rows = (scope) => SHORTCUTS.filter((s) => s.scope === scope)
    .map((s) => '<tr><td><kbd>' + escapeHtml(s.keys) + '</kbd></td><td>' + escapeHtml(s.label) + '</td></tr>').join('');
  const help = '<tr><td><kbd>' + escapeHtml(HELP_KEYS) + '</kbd></td><td>Show this help</td></tr>' +
    '<tr><td><kbd>Escape</kbd></td><td>Close menu, dialog or thread panel</td></tr>';
  openOverlay('shortcuts-modal', '<h2>Keyboard Shortcuts</h2>' +
    Object.keys(SCOPE_TITLES).map((scope) => '<h3 class="shortcuts-scope">' + escapeHtml(SCOPE_TITLES[scope]) + '</h3>' +
      '<table class="shortcuts-table">' + (scope === 'page' ? help : '') + rows(scope) + '</table>').join('') +
    '<div class="modal-actions"><button type="button" class="modal-btn primary" data-close>Close</button></div>',
  { label: 'Keyboard Shortcuts' });
}

function inScope(scope, target) {
  if (scope === 'page') return true;
  if (scope === 'composer') return !!target && (target.id === 'msg-input' || target.id === 'thread-input');
  return isInMessageList(target);
}

// Escape closes the topmost layer: a menu, the emoji picker, a dialog, the
// sidebar's drawer, then the thread panel.
function closeTopLayer() {
  if (isContextMenuOpen()) { closeContextMenu(); return; }
  if (isWorkspaceSwitcherOpen()) { closeWorkspaceSwitcher(); return; }
  if (isEmojiPickerOpen()) { closeEmojiPicker(); return; }
  const overlay = topOverlay();
  if (overlay) { closeOverlay(overlay); return; }
  if (isDrawerOpen()) { closeDrawer(); return; }
  if (state.threadParent) closeThread();
}

export function onDocumentKey(e) {
  if (e.defaultPrevented) return;
  const row = SHORTCUTS.find((s) => inScope(s.scope, e.target) && s.match(e));
  if (row) { e.preventDefault(); row.run(e); return; }
  if (e.key === 'Escape') { closeTopLayer(); return; }
  if (isHelpKey(e)) { e.preventDefault(); showKeyboardShortcuts(); }
}
