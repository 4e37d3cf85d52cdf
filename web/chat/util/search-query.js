// The search box's little language: words, "quoted phrases" and the
// operators from:, in:, before:, after: (YYYY-MM-DD), has:file, has:link and
// is:pinned, and date: (YYYY-MM-DD), which opens the channel at that day. Anything else that looks like an operator stays a plain word.
// Pure: parsing, the browser-side filter and name completion.
import { parseTime } from './format.js';

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const TOKEN = /"([^"]*)"|\S+/g;
const DAY_MS = 86400000;

function validDate(text) {
  const m = DATE.exec(text);
  if (!m) return false;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return d.getMonth() === Number(m[2]) - 1 && d.getDate() === Number(m[3]);
}

// One token as a chip ({ key, value }) or null when it is a plain word.
function operatorOf(token) {
  const m = /^([a-zA-Z]+):(.+)$/.exec(token);
  if (!m) return null;
  const key = m[1].toLowerCase();
  const value = m[2];
  if (key === 'from' || key === 'in') return { key, value: value.replace(key === 'from' ? /^@/ : /^#/, '') };
  if ((key === 'before' || key === 'after' || key === 'date') && validDate(value)) return { key, value };
  if (key === 'has' && (value.toLowerCase() === 'file' || value.toLowerCase() === 'link')) return { key, value: value.toLowerCase() };
  if (key === 'is' && value.toLowerCase() === 'pinned') return { key, value: 'pinned' };
  return null;
}

// { words, phrases, from, in, before, after, date, hasFile, hasLink, isPinned,
// chips: [{ key, value, start, end }] } (key 'phrase' for quoted text).
export function parseSearch(text) {
  const q = {
    words: [], phrases: [], from: [], in: [], before: null, after: null, date: null,
    hasFile: false, hasLink: false, isPinned: false, chips: [],
  };
  const source = String(text || '');
  for (const m of source.matchAll(TOKEN)) {
    const span = { start: m.index, end: m.index + m[0].length };
    if (m[1] !== undefined) {
      const phrase = m[1].trim();
      if (phrase) { q.phrases.push(phrase); q.chips.push({ key: 'phrase', value: phrase, ...span }); }
      continue;
    }
    const op = operatorOf(m[0]);
    if (!op) { q.words.push(m[0]); continue; }
    q.chips.push({ ...op, ...span });
    if (op.key === 'from' || op.key === 'in') q[op.key].push(op.value.toLowerCase());
    else if (op.key === 'before' || op.key === 'after' || op.key === 'date') q[op.key] = op.value;
    else if (op.key === 'has') q[op.value === 'file' ? 'hasFile' : 'hasLink'] = true;
    else q.isPinned = true;
  }
  return q;
}

// The text the backend's word search gets: the words and the phrases' words.
export function backendText(q) {
  return q.words.concat(q.phrases).join(' ').trim();
}

// Whether the results need filtering here (the backend filters words and
// one channel only).
export function needsBrowserFilter(q) {
  return q.phrases.length > 0 || q.from.length > 0 || q.in.length > 1 || q.before !== null || q.after !== null ||
    q.hasFile || q.hasLink || q.isPinned;
}

// Whether the query filters by anything but words and phrases.
export function hasFilters(q) {
  return q.from.length > 0 || q.in.length > 0 || q.before !== null || q.after !== null || q.hasFile || q.hasLink || q.isPinned;
}

// The backend's filter params for the query's operators; `ids` gives the id
// of a user (`user(name)`) and of a channel (`channel(name)`), or undefined.
// Several from: (or in:) match any of them; names that match no one are left
// out, and null means that none of them matches anyone: nothing can match.
// Days are the reader's local days, sent as UTC times.
export function filterParams(q, ids) {
  const params = {};
  const known = (names, idOf) => names.map(idOf).filter((id) => id !== undefined);
  if (q.from.length > 0) {
    params.from_user_ids = known(q.from, ids.user);
    if (params.from_user_ids.length === 0) return null;
  }
  if (q.in.length > 0) {
    params.channel_ids = known(q.in, ids.channel);
    if (params.channel_ids.length === 0) return null;
  }
  if (q.before !== null) params.created_before = new Date(dayStart(q.before)).toISOString();
  if (q.after !== null) params.created_from = new Date(dayStart(q.after) + DAY_MS).toISOString();
  if (q.hasFile) params.has_file = true;
  if (q.hasLink) params.has_link = true;
  if (q.isPinned) params.is_pinned = true;
  return params;
}

// The start of a local day ("YYYY-MM-DD") as a UTC time, or null.
export function dayStartTime(date) {
  return validDate(date) ? new Date(dayStart(date)).toISOString() : null;
}

function dayStart(date) {
  const m = DATE.exec(date);
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
}

// `names`: { user(id), channel(id) } giving display names.
export function matchesSearch(message, q, names) {
  const content = String(message.content || '');
  const lower = content.toLowerCase();
  if (q.from.length > 0 && !q.from.includes(String(names.user(message.user_id)).toLowerCase())) return false;
  if (q.in.length > 0 && !q.in.includes(String(names.channel(message.channel_id)).toLowerCase())) return false;
  const at = parseTime(message.created_at);
  const time = at ? at.getTime() : NaN;
  if (q.before !== null && !(time < dayStart(q.before))) return false;
  if (q.after !== null && !(time >= dayStart(q.after) + DAY_MS)) return false;
  if (q.hasFile && !(Array.isArray(message.attachments) && message.attachments.length > 0)) return false;
  if (q.hasLink && !/https?:\/\/\S/i.test(content)) return false;
  if (q.isPinned && !message.pinned) return false;
  return q.phrases.every((p) => lower.includes(p.toLowerCase()));
}

// The text without one chip's token.
export function removeChip(text, chip) {
  return (text.slice(0, chip.start) + ' ' + text.slice(chip.end)).replace(/\s+/g, ' ').trim();
}

// Completion of a name after from: or in: at the end of the text: the
// operator, the candidates (at most `limit`) that start with what is typed.
export function completionFor(text, candidates, limit = 6) {
  const m = /(?:^|\s)(from|in):([^\s"]*)$/i.exec(String(text || ''));
  if (!m) return null;
  const typed = m[2].replace(/^[@#]/, '').toLowerCase();
  const names = candidates.filter((n) => String(n).toLowerCase().startsWith(typed) && String(n).toLowerCase() !== typed);
  return names.length === 0 ? null : { key: m[1].toLowerCase(), names: names.slice(0, limit) };
}

// The text with the name completed after the last from:/in:.
export function completeWith(text, name) {
  return String(text).replace(/(from|in):([^\s"]*)$/i, (all, key) => key + ':' + name) + ' ';
}
