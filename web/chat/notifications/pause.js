// The pause of notifications as the bell shows it: a crossed-out bell with the
// time left while paused, back to the plain bell when the pause ends (a timer
// at its end, and a check each minute for the time left and for clocks that
// jumped, as after sleep).
import { pausedUntil, setPausedUntil } from '../core/notification-levels.js';
import { $ } from '../ui/dom.js';
import { pauseEnd, timeLeft } from '../util/quiet-hours.js';

const CHECK_MS = 60000;
let endTimer = null;
let checkTimer = null;

export function pauseNotifications(choice) {
  const end = pauseEnd(choice, Date.now());
  if (end == null) return;
  setPausedUntil(end);
  refreshPauseIndicator();
}

export function resumeNotifications() {
  setPausedUntil(null);
  refreshPauseIndicator();
}

// The time left of the pause ("25 min left"), or null when not paused.
export function pauseTimeLeft() {
  const end = pausedUntil();
  return end == null ? null : timeLeft(end, Date.now());
}

export function refreshPauseIndicator() {
  stopPauseTimers();
  const bell = $('notif-btn');
  const left = pauseTimeLeft();
  if (bell) {
    const icon = bell.querySelector('i.bi');
    if (icon) icon.className = 'bi ' + (left ? 'bi-bell-slash' : 'bi-bell');
    bell.title = left ? 'Notifications paused, ' + left : 'Notifications';
    bell.classList.toggle('paused', !!left);
  }
  if (!left) return;
  endTimer = setTimeout(refreshPauseIndicator, Math.max(0, pausedUntil() - Date.now()) + 50);
  checkTimer = setInterval(refreshPauseIndicator, CHECK_MS);
}

export function stopPauseTimers() {
  clearTimeout(endTimer);
  clearInterval(checkTimer);
  endTimer = null;
  checkTimer = null;
}
