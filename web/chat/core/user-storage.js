// JSON kept in the browser's storage under one key per signed-in user, so
// two people sharing a browser never see each other's unsent text.
import { state } from '../state.js';

// The storage key of `name` for the signed-in user; null before sign-in.
export function userStoreKey(name) {
  const me = state.currentUser;
  return me && me.id != null ? 'vorn-' + name + '-' + me.id : null;
}

export function readUserStore(name, fallback) {
  const key = userStoreKey(name);
  if (!key) return fallback;
  try {
    const raw = window.localStorage.getItem(key);
    const value = raw ? JSON.parse(raw) : null;
    return value && typeof value === 'object' ? value : fallback;
  } catch {
    return fallback;
  }
}

// Whether it was stored: full or unavailable storage keeps it in memory only.
export function writeUserStore(name, value) {
  const key = userStoreKey(name);
  if (!key) return false;
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}
