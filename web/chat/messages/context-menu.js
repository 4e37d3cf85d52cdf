// The context menu of a message in the main feed (not of huddle anchors,
// whose message is the huddle's and not the user's to edit or delete).
import { hooks } from '../core/hooks.js';
import { BASE } from '../core/config.js';
import { findIn, isOwn } from '../core/lookups.js';
import { state } from '../state.js';
import { closeMenu, isMenuOpen, openMenu } from '../ui/menu.js';
import { showToast } from '../ui/toast.js';
import { toId } from '../util/ids.js';
import { copyMessageText, deleteMessage, togglePin } from './actions.js';
import { editMessage } from './edit.js';
import { isHuddleAnchor } from './html.js';

// The editor page (/editor?id=<id>) reads the text stored under this key and
// hands the saved text back under "vorn-edit-saved-<id>" (see edit.js).
const EDIT_INPUT_PREFIX = 'vorn-edit-msg-';

// Opens the message in the full-window editor page, in a new tab.
function openInEditor(message) {
  const id = toId(message.id);
  try {
    window.localStorage.setItem(EDIT_INPUT_PREFIX + id, String(message.content || ''));
  } catch (err) {
    showToast('Could not open the editor: browser storage is unavailable', 'error');
    return;
  }
  window.open(BASE + '/editor?id=' + encodeURIComponent(id), '_blank');
}

function openContextMenu(event, messageId) {
  const message = findIn(state.messages, messageId);
  if (!message || isHuddleAnchor(message)) return;
  const id = toId(message.id);
  const items = [
    { action: 'copy', icon: 'bi-clipboard', text: 'Copy text' },
    { action: 'react', icon: 'bi-emoji-smile', text: 'Add reaction' },
    { action: 'thread', icon: 'bi-chat-text', text: 'Reply in thread' },
    { action: 'pin', icon: 'bi-pin', text: message.pinned ? 'Unpin message' : 'Pin message' },
  ];
  if (isOwn(message)) {
    items.push({ divider: true },
      { action: 'edit', icon: 'bi-pencil', text: 'Edit message' },
      { action: 'editor', icon: 'bi-box-arrow-up-right', text: 'Open in editor' },
      { action: 'delete', icon: 'bi-trash', text: 'Delete message', danger: true });
  }
  openMenu(event, {
    id: 'msg-context-menu',
    label: 'Message actions',
    items,
    onPick: (what, rect) => {
      if (what === 'copy') copyMessageText(id);
      else if (what === 'react') hooks.openEmojiPicker(rect, id);
      else if (what === 'thread') hooks.openThread(id);
      else if (what === 'pin') togglePin(id);
      else if (what === 'edit') editMessage(id);
      else if (what === 'editor') openInEditor(message);
      else if (what === 'delete') deleteMessage(id);
    },
  });
}

export const isContextMenuOpen = isMenuOpen;
export const closeContextMenu = closeMenu;

export function onContextMenu(e) {
  const msgEl = e.target.closest ? e.target.closest('#messages-list [data-msg-id]') : null;
  if (!msgEl) { closeContextMenu(); return; }
  openContextMenu(e, toId(msgEl.getAttribute('data-msg-id')));
}
