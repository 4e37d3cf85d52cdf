// Mention completion on the composer's text, without the DOM, and the
// mentions that notify a whole channel.
const MAX_MATCHES = 6;

// The words that notify many people at once, with what they do.
export const BROADCASTS = [
  { name: 'channel', description: 'Notify every member of this conversation' },
  { name: 'everyone', description: 'Notify every member of this conversation' },
  { name: 'here', description: 'Notify the members online now' },
];

const BROADCAST_RE = /(^|[^\w@.-])@(channel|everyone|here)(?![\w-])/i;

// Whether a text mentions a whole channel ("@channel", "@everyone", "@here").
export const mentionsEveryone = (text) => BROADCAST_RE.test(String(text || ''));

// The "@" query the caret is in: `before` is the text before the caret. The
// "@" must start the text or follow a space or new line, and no white space
// may follow it. Returns { start, query } or null.
export function mentionQuery(before) {
  const at = before.lastIndexOf('@');
  if (at === -1 || (at > 0 && !/[ \n]/.test(before.charAt(at - 1)))) return null;
  const query = before.slice(at + 1);
  if (/\s/.test(query)) return null;
  return { start: at, query };
}

// Up to six users whose name or e-mail contains the query, ignoring case.
export function matchUsers(users, query) {
  const needle = query.toLowerCase();
  return users.filter((u) => String(u.name || '').toLowerCase().includes(needle) ||
    String(u.email || '').toLowerCase().includes(needle)).slice(0, MAX_MATCHES);
}

// What "@query" completes to, at most six: users by name or e-mail, then
// groups by name, then the channel-wide words by their start; each entry
// { kind: 'user' | 'group' | 'broadcast', name, detail, id }.
export function matchMentions(users, groups, query) {
  const needle = query.toLowerCase();
  const people = matchUsers(users, query).map((u) => ({ kind: 'user', name: u.name, detail: u.email || '', id: u.id }));
  const teams = (groups || []).filter((g) => String(g.name || '').toLowerCase().includes(needle))
    .map((g) => ({ kind: 'group', name: g.name, detail: 'Group', id: g.id }));
  const broadcasts = BROADCASTS.filter((b) => b.name.startsWith(needle))
    .map((b) => ({ kind: 'broadcast', name: b.name, detail: b.description, id: b.name }));
  return [...people, ...teams, ...broadcasts].slice(0, MAX_MATCHES);
}

// The highlight after an arrow key: it moves within the list and stops at its ends.
export function moveHighlight(index, count, step) {
  return Math.max(0, Math.min(count - 1, index + step));
}
