// JSON kept in the browser's storage under one key per signed-in user, so
// two people sharing a browser never see each other's unsent text.
import { state } from '../state.js';

function keyFor(name) {
  const me = state.currentUser;
  return me && me.id != null ? 'vorn-' + name + '-' + me.id : null;
}

export function readUserStore(name, fallback) {
  const key = keyFor(name);
  if (!key) return fallback;
  try {
    const raw = window.localStorage.getItem(key);
    const value = raw ? JSON.parse(raw) : null;
    return value && typeof value === 'object' ? value : fallback;
  } catch {
    return fallback;
  }
}

export function writeUserStore(name, value) {
  const key = keyFor(name);
  if (!key) return;
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch { /* storage full or unavailable: kept in memory only */ }
}
