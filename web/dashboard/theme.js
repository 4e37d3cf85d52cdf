// Dark and light theme: the root's data-bs-theme, the toggle's icon, the
// code highlighting style sheets and the stored choice.

import { pageTheme, storedTheme, THEMES } from '../shared/theme.js';

export const STORAGE_KEY = 'vorn_assistance-theme';

function store(theme) {
  try { window.localStorage.setItem(STORAGE_KEY, theme); } catch { /* private mode: the choice lasts for the page */ }
}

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
  document.documentElement.setAttribute('data-bs-theme', theme);
  store(theme);
  showTheme(theme);
}

export function toggleTheme() {
  setTheme(pageTheme() === 'dark' ? 'light' : 'dark');
}

export function initTheme() {
  const saved = storedTheme(STORAGE_KEY);
  if (THEMES.includes(saved)) {
    document.documentElement.setAttribute('data-bs-theme', saved);
  }
  showTheme(pageTheme());
  const toggle = document.getElementById('theme-toggle');
  if (toggle) toggle.addEventListener('click', toggleTheme);
  // A hosting frame may choose the theme.
  window.addEventListener('message', (event) => {
    const data = event.data;
    if (data && typeof data === 'object' && data.type === 'theme-change') setTheme(data.theme);
  });
}
