// Moving between conversations in the sidebar's order: channels first, then
// direct messages (with one person or several), each in the order of the store.
export function sidebarOrder(channels) {
  const direct = channels.filter((c) => c.kind === 'dm' || c.kind === 'group_dm');
  const rooms = channels.filter((c) => !direct.includes(c));
  return rooms.concat(direct).map((c) => c.id);
}

// The id `step` (1 or -1) places from `currentId` in `ids`, wrapping round;
// with `eligible`, the nearest such one for which it holds. Null when there is
// no other conversation to go to.
export function stepConversation(ids, currentId, step, eligible = () => true) {
  const n = ids.length;
  if (n === 0) return null;
  let at = ids.findIndex((id) => String(id) === String(currentId));
  if (at < 0) at = step > 0 ? -1 : n;
  for (let k = 1; k <= n; k++) {
    const id = ids[(((at + step * k) % n) + n) % n];
    if (String(id) === String(currentId)) return null;
    if (eligible(id)) return id;
  }
  return null;
}
