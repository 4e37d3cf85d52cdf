// The context menu of a message in the main feed (not of huddle anchors,
// whose message is the huddle's and not the user's to edit or delete).
import { openEmojiPicker } from '../composer/emoji-picker.js';
import { findIn, isOwn } from '../lookups.js';
import { state } from '../state.js';
import { openThread } from '../threads.js';
import { layerRoot } from '../ui/dom.js';
import { toId } from '../util/ids.js';
import { menuPosition } from '../util/placement.js';
import { copyMessageText, deleteMessage, togglePin } from './actions.js';
import { editMessage } from './edit.js';
import { isHuddleAnchor } from './html.js';

let menu = null;
let returnFocus = null;

function itemHtml(action, icon, text, extraClass) {
  return '<button type="button" role="menuitem" class="context-item' + (extraClass ? ' ' + extraClass : '') +
    '" data-menu="' + action + '"><i class="bi ' + icon + '" aria-hidden="true"></i> ' + text + '</button>';
}

function openContextMenu(event, messageId) {
  const message = findIn(state.messages, messageId);
  if (!message || isHuddleAnchor(message)) return;
  event.preventDefault();
  closeContextMenu();
  const id = toId(message.id);
  menu = document.createElement('div');
  menu.className = 'context-menu';
  menu.id = 'msg-context-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', 'Message actions');
  let html = itemHtml('copy', 'bi-clipboard', 'Copy text') +
    itemHtml('react', 'bi-emoji-smile', 'Add reaction') +
    itemHtml('thread', 'bi-chat-text', 'Reply in thread') +
    itemHtml('pin', 'bi-pin', message.pinned ? 'Unpin message' : 'Pin message');
  if (isOwn(message)) {
    html += '<div class="context-divider" role="separator"></div>' +
      itemHtml('edit', 'bi-pencil', 'Edit message') +
      itemHtml('delete', 'bi-trash', 'Delete message', 'danger');
  }
  menu.innerHTML = html;
  // A menu opened from the keyboard has no pointer position: use the message's.
  let { clientX: x, clientY: y } = event;
  if (!x && !y && event.target.getBoundingClientRect) {
    const rect = event.target.getBoundingClientRect();
    x = rect.left + 16;
    y = rect.top + 16;
  }
  const at = menuPosition(x, y, { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = at.left + 'px';
  menu.style.top = at.top + 'px';
  menu.addEventListener('click', function (e) {
    const item = e.target.closest('[data-menu]');
    if (!item) return;
    e.stopPropagation();
    const what = item.getAttribute('data-menu');
    const rect = item.getBoundingClientRect();
    closeContextMenu();
    if (what === 'copy') copyMessageText(id);
    else if (what === 'react') openEmojiPicker(rect, id);
    else if (what === 'thread') openThread(id);
    else if (what === 'pin') togglePin(id);
    else if (what === 'edit') editMessage(id);
    else if (what === 'delete') deleteMessage(id);
  });
  menu.addEventListener('keydown', onMenuKey);
  returnFocus = document.activeElement;
  layerRoot().appendChild(menu);
  menu.querySelector('.context-item').focus();
}

// Arrow keys move between the items; Tab leaves the menu closed.
function onMenuKey(e) {
  const items = Array.from(menu.querySelectorAll('.context-item'));
  const at = items.indexOf(document.activeElement);
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const next = e.key === 'ArrowDown' ? Math.min(items.length - 1, at + 1) : Math.max(0, at - 1);
    items[next].focus();
  } else if (e.key === 'Tab') {
    closeContextMenu();
  }
}

export function isContextMenuOpen() {
  return menu !== null;
}

export function closeContextMenu() {
  if (!menu) return;
  const hadFocus = menu.contains(document.activeElement);
  menu.remove();
  menu = null;
  if (hadFocus && returnFocus && returnFocus.isConnected) returnFocus.focus();
  returnFocus = null;
}

export function onContextMenu(e) {
  const msgEl = e.target.closest ? e.target.closest('#messages-list [data-msg-id]') : null;
  if (!msgEl) { closeContextMenu(); return; }
  openContextMenu(e, toId(msgEl.getAttribute('data-msg-id')));
}
