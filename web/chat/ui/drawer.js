// The sidebar as a drawer on narrow screens (below NARROW_PX): a button in
// the header opens it over the page, picking a conversation, the backdrop or
// Escape closes it. On wider screens the sidebar is always shown and these
// calls change nothing visible.
import { $ } from './dom.js';

export const NARROW_PX = 768;

const isNarrow = () => window.matchMedia('(max-width: ' + (NARROW_PX - 1) + 'px)').matches;

export const isDrawerOpen = () => { const app = $('app'); return !!app && app.classList.contains('sidebar-open'); };

function setToggles(open) {
  document.querySelectorAll('[data-action="toggle-sidebar"]').forEach((b) => { b.setAttribute('aria-expanded', String(open)); });
}

let returnFocus = null;

export function openDrawer() {
  const app = $('app');
  if (!app || isDrawerOpen()) return;
  returnFocus = document.activeElement;
  app.classList.add('sidebar-open');
  setToggles(true);
  const scrim = $('sidebar-scrim');
  if (scrim) scrim.hidden = false;
  // The open conversation's row, else the first control of the drawer.
  const row = document.querySelector('#sidebar-nav .channel-open[aria-current="true"]') ||
    document.querySelector('#app-sidebar button, #app-sidebar input');
  if (row && isNarrow()) row.focus();
}

// `{ restoreFocus: false }` when a conversation was picked: focus goes there.
export function closeDrawer({ restoreFocus = true } = {}) {
  const app = $('app');
  if (!app || !isDrawerOpen()) return;
  app.classList.remove('sidebar-open');
  setToggles(false);
  const scrim = $('sidebar-scrim');
  if (scrim) scrim.hidden = true;
  if (restoreFocus && returnFocus && returnFocus.isConnected) returnFocus.focus();
  else if (document.activeElement && document.activeElement.closest && document.activeElement.closest('#app-sidebar')) {
    const list = $('messages-container');
    if (list) list.focus({ preventScroll: true });
  }
  returnFocus = null;
}

export function toggleDrawer() {
  if (isDrawerOpen()) closeDrawer();
  else openDrawer();
}
