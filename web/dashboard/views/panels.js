// The side panels of the documents and groups tabs: open while their item is
// shown, closed by their close button and when the tab changes. A closed
// panel is inert, so the keyboard never lands in it.
import { byId } from '../dom.js';

const PANELS = ['doc-detail-panel', 'grp-detail-panel'];

function setOpen(id, open) {
  const panel = byId(id);
  if (!panel) return;
  panel.classList.toggle('open', open);
  panel.inert = !open;
}

export const openPanel = (id) => setOpen(id, true);
export const closePanel = (id) => setOpen(id, false);
export const isPanelOpen = (id) => Boolean(byId(id) && byId(id).classList.contains('open'));

export function closeAllPanels() {
  for (const id of PANELS) closePanel(id);
}

export function initPanels() {
  closeAllPanels();
  document.addEventListener('click', (event) => {
    const button = event.target.closest('[data-panel-close]');
    if (button) closePanel(button.dataset.panelClose);
  });
}
