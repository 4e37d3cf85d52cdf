// Page-wide keys and the keyboard shortcut list.
import { closeEmojiPicker, isEmojiPickerOpen } from '../composer/emoji-picker.js';
import { showSearchModal } from '../dialogs/search.js';
import { closeContextMenu, isContextMenuOpen } from '../messages/context-menu.js';
import { closeWorkspaceSwitcher, isWorkspaceSwitcherOpen } from '../sidebar/workspace-switcher.js';
import { state } from '../state.js';
import { closeThread } from '../threads/thread.js';
import { closeOverlay, openOverlay, topOverlay } from '../ui/overlay.js';
import { escapeHtml } from '../../shared/escape.js';

const SHORTCUTS = [
  ['Enter', 'Send message'], ['Shift+Enter', 'New line'], ['Ctrl+K', 'Search channels'],
  ['Escape', 'Close panel / cancel edit'], ['Ctrl+B', 'Bold text'], ['Ctrl+I', 'Italic text'],
  ['@name', 'Mention a user'], ['Up', 'Edit last message (when input empty)'], ['Ctrl+/', 'Show this help'],
];

export function showKeyboardShortcuts() {
  openOverlay('shortcuts-modal', '<h3>Keyboard Shortcuts</h3><table class="shortcuts-table">' +
    SHORTCUTS.map((row) => '<tr><td><kbd>' + escapeHtml(row[0]) + '</kbd></td><td>' + escapeHtml(row[1]) + '</td></tr>').join('') +
    '</table><div class="modal-actions"><button type="button" class="modal-btn primary" data-close>Close</button></div>',
  { label: 'Keyboard Shortcuts' });
}

// Escape closes the topmost layer: a menu, the emoji picker, a dialog, then
// the thread panel.
export function onDocumentKey(e) {
  if (e.key === 'Escape') {
    if (isContextMenuOpen()) { closeContextMenu(); return; }
    if (isWorkspaceSwitcherOpen()) { closeWorkspaceSwitcher(); return; }
    if (isEmojiPickerOpen()) { closeEmojiPicker(); return; }
    const overlay = topOverlay();
    if (overlay) { closeOverlay(overlay); return; }
    if (state.threadParent) closeThread();
    return;
  }
  if ((e.ctrlKey || e.metaKey) && (e.key === 'k' || e.key === 'K')) { e.preventDefault(); showSearchModal(); return; }
  if ((e.ctrlKey || e.metaKey) && e.key === '/') { e.preventDefault(); showKeyboardShortcuts(); }
}
