// Notification levels per channel and the pause of all notifications, kept
// on this device (local storage) for the signed-in user. Storage that is
// unavailable or unreadable gives the defaults.
import { state } from '../state.js';
import { toId } from '../util/ids.js';

export const LEVELS = [
  { id: 'all', label: 'All messages' },
  { id: 'mentions', label: 'Mentions and direct messages' },
  { id: 'nothing', label: 'Nothing' },
];
export const DEFAULT_LEVEL = 'mentions';

const key = (what) => 'vorn-notify-' + what + '-' + (state.currentUser ? toId(state.currentUser.id) : 'anon');

function read(what) {
  try {
    const value = JSON.parse(window.localStorage.getItem(key(what)) || 'null');
    return value && typeof value === 'object' ? value : null;
  } catch (e) {
    return null;
  }
}

function write(what, value) {
  try {
    if (value == null) window.localStorage.removeItem(key(what));
    else window.localStorage.setItem(key(what), JSON.stringify(value));
  } catch (e) { /* kept for this page only: nothing to keep it in */ }
}

export function channelLevel(channelId) {
  const levels = read('levels');
  const level = levels && levels[toId(channelId)];
  return LEVELS.some((l) => l.id === level) ? level : DEFAULT_LEVEL;
}

export function setChannelLevel(channelId, level) {
  if (!LEVELS.some((l) => l.id === level)) return;
  const levels = read('levels') || {};
  if (level === DEFAULT_LEVEL) delete levels[toId(channelId)];
  else levels[toId(channelId)] = level;
  write('levels', levels);
}

export const isMuted = (channelId) => channelLevel(channelId) === 'nothing';

// The end of the pause (ms since the epoch) while it lasts, else null.
export function pausedUntil(now = Date.now()) {
  const pause = read('pause');
  const end = pause && Number(pause.until);
  return end > now ? end : null;
}

export function setPausedUntil(end) {
  write('pause', end ? { until: end } : null);
}
