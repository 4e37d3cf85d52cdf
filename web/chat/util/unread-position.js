// Where the "New messages" divider goes: above the oldest of the `unread`
// newest messages written by others among the loaded `messages` (oldest
// first). Returns that message's id, the first loaded message's id when more
// are unread than are loaded, or null when nothing is unread.
export function unreadDividerTarget(messages, unread, isOwnMessage) {
  const n = Number(unread);
  if (!(n > 0) || !Array.isArray(messages) || messages.length === 0) return null;
  let left = n;
  for (let i = messages.length - 1; i >= 0; i--) {
    if (isOwnMessage(messages[i])) continue;
    left -= 1;
    if (left === 0) return messages[i].id;
  }
  return messages[0].id;
}

// The first message of others after the read marker `lastRead` (an id) among
// `messages`, or null when they hold none.
export function firstUnreadAfter(messages, lastRead, isOwnMessage) {
  if (lastRead == null || !Array.isArray(messages)) return null;
  const marker = Number(lastRead);
  if (!Number.isFinite(marker)) return null;
  const found = messages.find((m) => Number(m.id) > marker && !isOwnMessage(m));
  return found ? found.id : null;
}
