// Display helpers shared by the views: pure functions of their arguments
// (the clock is a parameter where it matters), tested in Node.

const AVATAR_COLOURS = ['#e74c3c', '#e67e22', '#f1c40f', '#2ecc71', '#1abc9c', '#3498db', '#9b59b6',
  '#e91e63', '#00bcd4', '#ff5722', '#795548', '#607d8b', '#4caf50', '#ff9800', '#673ab7'];

// A stable colour for a name: a 31-multiplier hash over its UTF-16 units.
export function avatarColour(name) {
  const text = String(name || '');
  let h = 0;
  for (let i = 0; i < text.length; i++) h = ((h << 5) - h) + text.charCodeAt(i);
  return AVATAR_COLOURS[Math.abs(h) % AVATAR_COLOURS.length];
}

export function initials(name) {
  if (!name) return '?';
  return String(name).split(' ').filter((part) => part.length > 0)
    .map((part) => part.charAt(0)).join('').toUpperCase().slice(0, 2) || '?';
}

// Backend timestamps are UTC; text without a zone designator is read as UTC.
export function parseTime(ts) {
  if (!ts) return null;
  let text = String(ts);
  if (!/(Z|[+-]\d\d:?\d\d)$/.test(text)) text += 'Z';
  const d = new Date(text);
  return Number.isNaN(d.getTime()) ? null : d;
}

// Formatters made once: toLocaleTimeString with options builds a new one at
// every call, which costs more than the rest of a message's markup.
let timeFormat = null;
let dateFormat = null;

export function formatTime(ts) {
  const d = parseTime(ts);
  if (!d) return '';
  timeFormat ??= new Intl.DateTimeFormat([], { hour: 'numeric', minute: '2-digit' });
  return timeFormat.format(d);
}

// Date divider text: "Today", "Yesterday", else the long local date.
export function formatDate(ts, now = new Date()) {
  const d = parseTime(ts);
  if (!d) return '';
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (d.toDateString() === now.toDateString()) return 'Today';
  if (d.toDateString() === yesterday.toDateString()) return 'Yesterday';
  dateFormat ??= new Intl.DateTimeFormat([], { weekday: 'long', month: 'long', day: 'numeric' });
  return dateFormat.format(d);
}

// "just now", "5m ago", "3h ago", "2d ago" (whole units, rounded down).
export function relativeAge(ts, now = Date.now()) {
  const d = parseTime(ts);
  if (!d) return '';
  const secs = Math.floor((now - d.getTime()) / 1000);
  if (secs < 60) return 'just now';
  if (secs < 3600) return Math.floor(secs / 60) + 'm ago';
  if (secs < 86400) return Math.floor(secs / 3600) + 'h ago';
  return Math.floor(secs / 86400) + 'd ago';
}

// The largest unit of B, KB, MB, GB that keeps the number at 1 or more,
// with at most one decimal and no trailing ".0".
export function formatBytes(n) {
  let size = Number(n);
  if (!Number.isFinite(size) || size <= 0) return '0 B';
  const units = ['B', 'KB', 'MB', 'GB'];
  let i = 0;
  while (i < units.length - 1 && size >= 1024) { size /= 1024; i++; }
  return (Math.round(size * 10) / 10).toFixed(1).replace(/\.0$/, '') + ' ' + units[i];
}

// Badge text of a count: "99+" above 99.
export function countBadge(n) {
  return n > 99 ? '99+' : String(n);
}

export function replyCount(n) {
  return n + (n === 1 ? ' reply' : ' replies');
}

const TRUNCATE_CHARS = 600;
const TRUNCATE_LINES = 10;

// Long messages are shown folded with "Show more".
export function needsTruncation(content) {
  const text = String(content || '');
  return text.length > TRUNCATE_CHARS || text.split('\n').length > TRUNCATE_LINES;
}

// The typing line for the names of the users typing now.
export function typingLine(names) {
  if (names.length === 0) return '';
  if (names.length === 1) return names[0] + ' is typing...';
  return names.join(', ') + ' are typing...';
}
