// Mention completion on the composer's text, without the DOM.
const MAX_MATCHES = 6;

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

// The highlight after an arrow key: it moves within the list and stops at its ends.
export function moveHighlight(index, count, step) {
  return Math.max(0, Math.min(count - 1, index + step));
}
