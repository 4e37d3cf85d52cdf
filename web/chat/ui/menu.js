// A small context menu at the pointer (or at the target when opened from the
// keyboard): one at a time, arrow keys move between its items, and it closes
// on Tab, Escape (keys.js), the next click elsewhere or a pick.
import { menuPosition } from '../util/placement.js';
import { layerRoot } from './dom.js';

let menu = null;
let returnFocus = null;

// items: [{ action, icon, text, danger }]; onPick(action) runs after closing.
export function openMenu(event, { id, label, items, onPick }) {
  event.preventDefault();
  closeMenu();
  menu = document.createElement('div');
  menu.className = 'context-menu';
  menu.id = id;
  menu.setAttribute('role', 'menu');
  menu.setAttribute('aria-label', label);
  items.forEach((item) => {
    if (item.divider) {
      const line = document.createElement('div');
      line.className = 'context-divider';
      line.setAttribute('role', 'separator');
      menu.appendChild(line);
      return;
    }
    const button = document.createElement('button');
    button.type = 'button';
    button.setAttribute('role', 'menuitem');
    button.className = 'context-item' + (item.danger ? ' danger' : '');
    button.dataset.menu = item.action;
    button.innerHTML = '<i class="bi ' + item.icon + '" aria-hidden="true"></i> ';
    button.appendChild(document.createTextNode(item.text));
    menu.appendChild(button);
  });
  let { clientX: x, clientY: y } = event;
  if (!x && !y && event.target.getBoundingClientRect) {
    const rect = event.target.getBoundingClientRect();
    x = rect.left + 16;
    y = rect.top + 16;
  }
  const at = menuPosition(x, y, { width: window.innerWidth, height: window.innerHeight });
  menu.style.left = at.left + 'px';
  menu.style.top = at.top + 'px';
  menu.addEventListener('click', (e) => {
    const item = e.target.closest('[data-menu]');
    if (!item) return;
    e.stopPropagation();
    const rect = item.getBoundingClientRect();
    closeMenu();
    onPick(item.dataset.menu, rect);
  });
  menu.addEventListener('keydown', onMenuKey);
  returnFocus = document.activeElement;
  layerRoot().appendChild(menu);
  menu.querySelector('.context-item').focus();
}

function onMenuKey(e) {
  const items = Array.from(menu.querySelectorAll('.context-item'));
  const at = items.indexOf(document.activeElement);
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    const next = e.key === 'ArrowDown' ? Math.min(items.length - 1, at + 1) : Math.max(0, at - 1);
    items[next].focus();
  } else if (e.key === 'Tab') {
    closeMenu();
  }
}

export function isMenuOpen() {
  return menu !== null;
}

export function closeMenu() {
  if (!menu) return;
  const hadFocus = menu.contains(document.activeElement);
  menu.remove();
  menu = null;
  if (hadFocus && returnFocus && returnFocus.isConnected) returnFocus.focus();
  returnFocus = null;
}
