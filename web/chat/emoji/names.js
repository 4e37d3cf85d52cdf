// The emoji table by name (js/emoji-data.js, made from emojibase-data),
// loaded once, when the page first needs it: a script element, bounded in
// time. Until it is here, or when it cannot be had, shortcodes stay text and
// the picker offers its few built-in emoji.
import { BASE } from '../core/config.js';
import { logError } from '../ui/dom.js';
import { shortcodeMap } from '../util/emoji-search.js';

export const LOAD_TIMEOUT_MS = 20000;

let table = null;
let shortcodes = null;
let loading = null;
const listeners = [];

export const emojiTable = () => table;
export const emojiShortcodes = () => shortcodes;

// `fn()` runs once the table has come.
export function onEmojiTable(fn) { listeners.push(fn); }

// Resolves to the table, or null when it could not be loaded (tried again
// at the next call).
export function loadEmojiTable() {
  if (table) return Promise.resolve(table);
  if (loading) return loading;
  loading = new Promise((resolve) => {
    const script = document.createElement('script');
    let timer = null;
    const done = (ok) => {
      clearTimeout(timer);
      script.onload = script.onerror = null;
      const data = ok ? window.VornEmojiData : null;
      if (data && Array.isArray(data.emoji)) {
        table = data;
        shortcodes = shortcodeMap(data);
        listeners.forEach((fn) => { try { fn(); } catch (err) { logError('Emoji listener failed:', err); } });
      } else {
        logError('The emoji names could not be loaded');
        script.remove();
      }
      loading = null;
      resolve(table);
    };
    script.onload = () => done(true);
    script.onerror = () => done(false);
    timer = setTimeout(() => done(false), LOAD_TIMEOUT_MS);
    script.src = BASE + '/static/js/emoji-data.js';
    document.head.appendChild(script);
  });
  return loading;
}
