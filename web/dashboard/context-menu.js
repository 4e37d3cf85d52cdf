// The right-click menu of the rows: Edit, Archive (channels that are not
// archived) and Delete, placed at the pointer and kept inside the window.
import { byId } from './dom.js';

let target = null;        // { kind, id } of the row the menu is for
let handlers = {};        // kind -> { edit, archive, delete, isArchived, isDeleted }

export function setContextHandlers(byKind) {
  handlers = byKind;
}

export function hideCtxMenu() {
  const menu = byId('ctx-menu');
  if (menu) menu.classList.remove('show');
}

export function showCtxMenu(event, kind, id) {
  const menu = byId('ctx-menu');
  const h = handlers[kind];
  if (!menu || !h) return;
  event.preventDefault();
  target = { kind, id };
  byId('ctx-archive').hidden = !(h.archive && !(h.isArchived && h.isArchived(id)));
  byId('ctx-edit').hidden = Boolean(!h.edit || (h.isDeleted && h.isDeleted(id)));
  menu.classList.add('show');
  let x = event.clientX;
  let y = event.clientY;
  const { offsetWidth: width, offsetHeight: height } = menu;
  if (x + width > window.innerWidth) x -= width;
  if (y + height > window.innerHeight) y -= height;
  menu.style.left = `${Math.max(0, x)}px`;
  menu.style.top = `${Math.max(0, y)}px`;
}

function run(action) {
  hideCtxMenu();
  const h = target && handlers[target.kind];
  if (h && h[action]) h[action](target.id);
}

export const ctxEdit = () => run('edit');
export const ctxArchive = () => run('archive');
export const ctxDelete = () => run('delete');

export function initContextMenu() {
  document.addEventListener('mousedown', (event) => {
    const menu = byId('ctx-menu');
    if (event.button === 0 && menu && !menu.contains(event.target)) hideCtxMenu();
  });
  document.addEventListener('keydown', (event) => { if (event.key === 'Escape') hideCtxMenu(); });
}
