// @ts-check
// The colour theme. Each page's head sets the root's data-bs-theme from the
// stored choice before any styling, in an inline script built from
// web/<page>/head/entry.js (the chat page also publishes it as
// `window.__vornCollabTheme` for the diagram library); the page's own script
// then follows later changes with followTheme().
//
// A choice is "dark", "light" or "system" (the browser's
// prefers-color-scheme). The chat, editor and canvas pages keep it under
// "theme", the dashboard under "vorn_assistance-theme" (a hosting shell may
// read either); a choice made on one page is written under both, and a page
// whose own key is empty takes the other's. Nothing stored means dark.
export const THEMES = ['dark', 'light'];
export const SYSTEM = 'system';
export const CHOICES = ['dark', 'light', SYSTEM];
export const PAGE_KEY = 'theme';
export const DASHBOARD_KEY = 'vorn_assistance-theme';
const KEYS = [PAGE_KEY, DASHBOARD_KEY];

const LIGHT_QUERY = '(prefers-color-scheme: light)';

function read(key) {
  try { return window.localStorage.getItem(key); } catch { return null; /* storage unavailable: none stored */ }
}

// The choice stored under `key`, else under the other pages' key, else null.
export function storedChoice(key = PAGE_KEY) {
  for (const k of [key, ...KEYS.filter((other) => other !== key)]) {
    const value = read(k);
    if (CHOICES.includes(value)) return value;
  }
  return null;
}

const systemQuery = () => (typeof window.matchMedia === 'function' ? window.matchMedia(LIGHT_QUERY) : null);

// The theme a choice stands for now.
export function themeOf(choice) {
  if (choice === SYSTEM) {
    const query = systemQuery();
    return query && query.matches ? 'light' : 'dark';
  }
  return THEMES.includes(choice) ? choice : 'dark';
}

// The stored choice's theme, or null when nothing is stored.
export const storedTheme = (key = PAGE_KEY) => {
  const choice = storedChoice(key);
  return choice ? themeOf(choice) : null;
};

// Puts the stored choice's theme, else dark, on the root and returns it.
export const applyStoredTheme = (key = PAGE_KEY) => {
  const theme = themeOf(storedChoice(key));
  document.documentElement.setAttribute('data-bs-theme', theme);
  return theme;
};

export const pageTheme = () =>
  (document.documentElement.getAttribute('data-bs-theme') === 'light' ? 'light' : 'dark');

// Writes a choice under every page's key, so that all pages agree.
export function storeChoice(choice) {
  if (!CHOICES.includes(choice)) return;
  KEYS.forEach((key) => {
    try { window.localStorage.setItem(key, choice); } catch { /* private mode: the choice lasts for the page */ }
  });
}

let following = null;   // { key, onApply, mine, hostChose }

function put(theme) {
  if (following) following.mine = theme;
  document.documentElement.setAttribute('data-bs-theme', theme);
  if (following && following.onApply) following.onApply(theme);
}

// Stores the choice and shows its theme.
export function chooseTheme(choice) {
  if (!CHOICES.includes(choice)) return;
  storeChoice(choice);
  if (following) following.hostChose = false;
  put(themeOf(choice));
}

// Follows the stored choice from now on: another tab's choice, and the
// system's preference while the choice is "system". A theme that someone
// else put on the root (a hosting frame's message) wins until the next
// choice made on this page. `onApply(theme)` hears every theme put.
export function followTheme(key = PAGE_KEY, onApply = null) {
  if (following) return;
  following = { key, onApply, mine: pageTheme(), hostChose: false };
  const follow = following;
  const reapply = () => {
    if (follow.hostChose) return;
    const theme = themeOf(storedChoice(follow.key));
    if (theme !== pageTheme()) put(theme);
  };
  const noticeForeign = () => {
    const now = document.documentElement.getAttribute('data-bs-theme');
    if (now === follow.mine) return;
    follow.hostChose = true;
    follow.mine = now;
    if (follow.onApply) follow.onApply(pageTheme());
  };
  if (typeof MutationObserver === 'function') {
    new MutationObserver(noticeForeign).observe(document.documentElement, { attributes: true, attributeFilter: ['data-bs-theme'] });
  }
  const query = systemQuery();
  if (query && typeof query.addEventListener === 'function') query.addEventListener('change', reapply);
  window.addEventListener('storage', (e) => {
    if (e.key !== null && !KEYS.includes(e.key)) return;
    reapply();
  });
}
