// Pausing notifications: the end time of each choice and the time left, as
// pure functions of the clock.
export const PAUSE_CHOICES = [
  { id: '30m', label: '30 minutes' },
  { id: '1h', label: '1 hour' },
  { id: '2h', label: '2 hours' },
  { id: 'tomorrow', label: 'Until tomorrow 09:00' },
];

const MINUTE_MS = 60000;

export function pauseEnd(choice, now) {
  if (choice === '30m') return now + 30 * MINUTE_MS;
  if (choice === '1h') return now + 60 * MINUTE_MS;
  if (choice === '2h') return now + 120 * MINUTE_MS;
  if (choice === 'tomorrow') {
    const d = new Date(now);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 9, 0, 0, 0).getTime();
  }
  return null;
}

// "25 min left", "1 h 5 min left" (rounded up to the minute), or null once
// the end has passed.
export function timeLeft(end, now) {
  if (!(end > now)) return null;
  const minutes = Math.ceil((end - now) / MINUTE_MS);
  const h = Math.floor(minutes / 60), m = minutes % 60;
  return (h > 0 ? h + ' h' + (m > 0 ? ' ' + m + ' min' : '') : m + ' min') + ' left';
}
