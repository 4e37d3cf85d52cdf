// The tab bar with the address-bar fragment, and the refresh that reloads
// the statistics and the tab on screen together.
import { byId } from './dom.js';
import { view } from './state.js';
import { loadStats } from './views/overview.js';

const REFRESH_MS = 10000;
let loaders = {};
let onSwitch = () => {};
let refreshing = null;
let again = false;

// `tabLoaders`: tab name -> loader (or null); `switched(name)`: called after
// each switch (closes panels, first visits).
export function setTabs(tabLoaders, switched) {
  loaders = tabLoaders;
  onSwitch = switched;
}

function known(name) {
  return Object.prototype.hasOwnProperty.call(loaders, name) && byId(`tab-${name}`);
}

export function switchTab(name) {
  const tab = known(name) ? name : 'overview';
  for (const pane of document.querySelectorAll('.tab-pane-view')) pane.hidden = pane.id !== `tab-${tab}`;
  for (const button of document.querySelectorAll('#main-tabs [data-tab]')) {
    const active = button.dataset.tab === tab;
    button.classList.toggle('active', active);
    button.setAttribute('aria-selected', String(active));
    button.tabIndex = active ? 0 : -1;
  }
  view.currentTab = tab;
  onSwitch(tab);
  if (window.location.hash !== `#${tab}`) window.location.hash = tab;
  return tab;
}

// Statistics and the current tab in parallel; neither failure stops the other.
// A refresh asked for while one runs follows it once, so slow answers never
// pile up and the last request still gets fresh data.
export function refresh() {
  if (refreshing) {
    again = true;
    return refreshing;
  }
  const updated = byId('last-updated');
  if (updated) updated.textContent = new Date().toLocaleTimeString();
  const loader = loaders[view.currentTab];
  refreshing = Promise.allSettled([loadStats(), loader ? loader() : null]).then(() => {
    refreshing = null;
    if (!again) return undefined;
    again = false;
    return refresh();
  });
  return refreshing;
}

function fragmentTab() {
  const fragment = window.location.hash.replace(/^#/, '');
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;  // not valid percent-encoding: no tab has such a name
  }
}

export function initTabs() {
  const bar = byId('main-tabs');
  bar.addEventListener('click', (event) => {
    const button = event.target.closest('[data-tab]');
    if (!button) return;
    switchTab(button.dataset.tab);
    refresh();
  });
  // Arrow keys move between the tabs, as in any tab list.
  bar.addEventListener('keydown', (event) => {
    const step = { ArrowRight: 1, ArrowLeft: -1 }[event.key];
    if (!step) return;
    const buttons = [...bar.querySelectorAll('[data-tab]')];
    const at = buttons.indexOf(document.activeElement);
    if (at < 0) return;
    const next = buttons[(at + step + buttons.length) % buttons.length];
    next.focus();
    next.click();
  });
  // Back and forward move between tabs.
  window.addEventListener('hashchange', () => {
    const tab = fragmentTab();
    if (tab !== view.currentTab && known(tab)) { switchTab(tab); refresh(); }
  });
  switchTab(fragmentTab() || 'overview');
}

export function startRefreshing() {
  refresh();
  return setInterval(refresh, REFRESH_MS);
}
