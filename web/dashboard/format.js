// Pure text helpers of the dashboard: times, uptime and status badges.

// "-" when missing, the raw text when it is not a date, else the browser's
// local date and time.
export function formatTime(value) {
  if (value === undefined || value === null || value === '') return '-';
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return date.toLocaleString();
}

// 59 -> "59s", 3599 -> "59m", 3661 -> "1h 1m".
export function formatUptime(seconds) {
  const s = Math.max(0, Math.floor(Number(seconds) || 0));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

const STATUS_BADGES = { online: 'text-bg-success', away: 'text-bg-warning', dnd: 'text-bg-danger' };

// A user's status and the Bootstrap badge class that colours it.
export function statusBadge(status) {
  const text = status ? String(status) : 'offline';
  return { text, className: STATUS_BADGES[text] || 'text-bg-secondary' };
}

// A count from the metrics answer, or undefined when it is not a number.
export function countOf(metrics, name) {
  const value = metrics && typeof metrics === 'object' ? metrics[name] : undefined;
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}
