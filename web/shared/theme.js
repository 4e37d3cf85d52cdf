// The colour theme the page started with. Each page's head sets the root's
// data-bs-theme from the stored choice before any styling, in an inline
// script built from web/<page>/head/entry.js (the chat page also publishes it
// as `window.__vornCollabTheme` for the diagram library).
export const THEMES = ['dark', 'light'];

export const storedTheme = (key = 'theme') => {
  let theme = null;
  try { theme = window.localStorage.getItem(key); } catch { /* storage unavailable: none stored */ }
  return THEMES.includes(theme) ? theme : null;
};

// Puts the stored choice, else dark, on the root and returns it.
export const applyStoredTheme = (key = 'theme') => {
  const theme = storedTheme(key) || 'dark';
  document.documentElement.setAttribute('data-bs-theme', theme);
  return theme;
};

export const pageTheme = () =>
  (document.documentElement.getAttribute('data-bs-theme') === 'light' ? 'light' : 'dark');

