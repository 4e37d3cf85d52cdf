// Every key the page binds, in one table: the document's key handler
// (keys.js) runs the first row that applies, and the shortcut dialog is drawn
// from the same rows, so it lists exactly the keys that work.
//
// A row: keys (as shown), label, scope ('composer': in either composer;
// 'messages': on the message list or one of its messages; 'page': anywhere),
// match(e) and run(e).
import { selectChannel } from '../channels/channel.js';
import { markOpenChannelRead } from '../channels/mark-read.js';
import { insertFormat } from '../composer/composer.js';
import { isEmojiPickerOpen } from '../composer/emoji-picker.js';
import { showSearchModal } from '../dialogs/search.js';
import { isContextMenuOpen } from '../messages/context-menu.js';
import { moveInMessageList, openFocusedMessageMenu } from '../messages/keyboard-nav.js';
import { isWorkspaceSwitcherOpen } from '../sidebar/workspace-switcher.js';
import { state } from '../state.js';
import { closeThread } from '../threads/thread.js';
import { $ } from '../ui/dom.js';
import { topOverlay } from '../ui/overlay.js';
import { sidebarOrder, stepConversation } from '../util/conversation-order.js';
import { unreadCount } from '../data/unread.js';

const mod = (e) => (e.ctrlKey || e.metaKey) && !e.altKey;
const letter = (e, k) => mod(e) && !e.shiftKey && String(e.key).toLowerCase() === k;
const plain = (e, k) => e.key === k && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
const alt = (e, k, shift) => e.key === k && e.altKey && !e.ctrlKey && !e.metaKey && e.shiftKey === shift;

const composerOf = (e) => (e.target && e.target.id === 'thread-input' ? 'thread' : 'main');

const layerOpen = () => isContextMenuOpen() || isWorkspaceSwitcherOpen() || isEmojiPickerOpen() || !!topOverlay();

// Opens the conversation `step` away in the sidebar's order; `unreadOnly`
// skips those without unread messages.
function goToConversation(step, unreadOnly) {
  const open = state.currentChannel ? state.currentChannel.id : null;
  const eligible = unreadOnly ? (id) => unreadCount(id) > 0 : undefined;
  const next = stepConversation(sidebarOrder(state.channels), open, step, eligible);
  if (next != null) selectChannel(next);
}

export const SHORTCUTS = [
  { keys: 'Ctrl/Cmd+B', label: 'Bold text', scope: 'composer', match: (e) => letter(e, 'b'), run: (e) => insertFormat('**', composerOf(e)) },
  { keys: 'Ctrl/Cmd+I', label: 'Italic text', scope: 'composer', match: (e) => letter(e, 'i'), run: (e) => insertFormat('_', composerOf(e)) },
  { keys: 'Ctrl/Cmd+E', label: 'Inline code', scope: 'composer', match: (e) => letter(e, 'e'), run: (e) => insertFormat('`', composerOf(e)) },
  {
    keys: 'Escape', label: 'Mark the channel read (when the composer is empty)', scope: 'composer',
    match: (e) => plain(e, 'Escape') && e.target.id === 'msg-input' && e.target.value === '' && !layerOpen(),
    // The thread panel still closes, as Escape did before.
    run: () => { markOpenChannelRead(); if (state.threadParent) closeThread(); },
  },
  { keys: 'Up / Down', label: 'Previous / next message', scope: 'messages', match: (e) => plain(e, 'ArrowUp') || plain(e, 'ArrowDown'), run: (e) => moveInMessageList(e.target, e.key === 'ArrowUp' ? 'previous' : 'next') },
  { keys: 'Home / End', label: 'First / newest loaded message', scope: 'messages', match: (e) => plain(e, 'Home') || plain(e, 'End'), run: (e) => moveInMessageList(e.target, e.key === 'Home' ? 'first' : 'last') },
  { keys: 'Enter, Shift+F10', label: "Open the message's menu", scope: 'messages', match: (e) => plain(e, 'Enter') || (e.key === 'F10' && e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey), run: openFocusedMessageMenu },
  { keys: 'Escape', label: 'Back to the composer', scope: 'messages', match: (e) => plain(e, 'Escape'), run: () => { const input = $('msg-input'); if (input) input.focus(); } },
  { keys: 'Ctrl/Cmd+K', label: 'Search messages', scope: 'page', match: (e) => letter(e, 'k'), run: showSearchModal },
  { keys: 'Alt+Up / Alt+Down', label: 'Previous / next conversation', scope: 'page', match: (e) => alt(e, 'ArrowUp', false) || alt(e, 'ArrowDown', false), run: (e) => goToConversation(e.key === 'ArrowUp' ? -1 : 1, false) },
  { keys: 'Alt+Shift+Up / Alt+Shift+Down', label: 'Previous / next conversation with unread messages', scope: 'page', match: (e) => alt(e, 'ArrowUp', true) || alt(e, 'ArrowDown', true), run: (e) => goToConversation(e.key === 'ArrowUp' ? -1 : 1, true) },
];

export const SCOPE_TITLES = { page: 'Anywhere', composer: 'In the composer', messages: 'In the message list' };
