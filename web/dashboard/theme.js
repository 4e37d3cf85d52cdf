// Dark and light theme: the root's data-bs-theme, the toggle's icon, the
// code highlighting style sheets and the stored choice (shared with the
// chat's pages: see web/shared/theme.js).

import { DASHBOARD_KEY, THEMES, chooseTheme, followTheme, pageTheme } from '../shared/theme.js';

export const STORAGE_KEY = DASHBOARD_KEY;

// Sun in dark mode (to switch to light), moon in light mode.
function showTheme(theme) {
  const icon = document.getElementById('theme-icon');
  if (icon) icon.className = theme === 'dark' ? 'bi bi-sun' : 'bi bi-moon';
  const dark = document.getElementById('hljs-theme-dark');
  const light = document.getElementById('hljs-theme-light');
  if (dark) dark.disabled = theme !== 'dark';
  if (light) light.disabled = theme !== 'light';
}

export function setTheme(theme) {
  if (!THEMES.includes(theme)) return;
  chooseTheme(theme);
}

export function toggleTheme() {
  setTheme(pageTheme() === 'dark' ? 'light' : 'dark');
}

export function initTheme() {
  // The head script put the stored choice on the root already.
  followTheme(STORAGE_KEY, showTheme);
  showTheme(pageTheme());
  const toggle = document.getElementById('theme-toggle');
  if (toggle) toggle.addEventListener('click', toggleTheme);
  // A hosting frame may choose the theme.
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (data && typeof data === 'object' && data.type === 'theme-change') setTheme(data.theme);
  });
}
