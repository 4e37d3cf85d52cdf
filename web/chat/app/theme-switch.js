// The chat's theme switch in the sidebar: dark, light, or as the system.
// The head script put the stored choice on the root; this follows changes.
import { CHOICES, PAGE_KEY, chooseTheme, followTheme, storedChoice } from '../../shared/theme.js';
import { $ } from '../ui/dom.js';

function showChoice() {
  const select = $('theme-choice');
  if (select) select.value = storedChoice(PAGE_KEY) || 'dark';
}

function onChoice(e) {
  if (CHOICES.includes(e.target.value)) chooseTheme(e.target.value);
}

// `listen(target, type, fn)` registers a listener that destroy() removes.
export function startThemeSwitch(listen) {
  followTheme(PAGE_KEY, (theme) => {
    window.__vornCollabTheme = theme;
    showChoice();
  });
  showChoice();
  listen($('theme-choice'), 'change', onChoice);
}
