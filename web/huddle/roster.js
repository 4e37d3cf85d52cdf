// Who is in the call and how they are: the backend's participant list (who
// joined the huddle), with the media server's word on each one's microphone
// (muted) and voice (speaking). Pure: each step takes a roster and returns
// the next one, so the order in which the two sources speak does not matter.

const idOf = (value) => Number(value);

// A roster is a Map from user id to {user_id, user_name, speaking, muted}.
export const emptyRoster = () => new Map();

// The backend's record of the huddle (`participants`: user_id, user_name)
// decides who is in; flags already known are kept.
export function withRoom(roster, room) {
  const next = new Map();
  for (const p of (room && Array.isArray(room.participants) ? room.participants : [])) {
    const id = idOf(p.user_id);
    if (!Number.isFinite(id)) continue;
    const known = roster.get(id);
    next.set(id, {
      user_id: id,
      user_name: p.user_name || (known && known.user_name) || '',
      speaking: known ? known.speaking : false,
      muted: known ? known.muted : false,
    });
  }
  return next;
}

// Someone the media server reports ({id, display, muted}): shown at once,
// before the backend's event about them arrives.
export function withMediaParticipant(roster, p) {
  const id = idOf(p && p.id);
  if (!Number.isFinite(id)) return roster;
  const next = new Map(roster);
  const known = next.get(id);
  const muted = typeof p.muted === 'boolean' ? p.muted : (known ? known.muted : false);
  next.set(id, {
    user_id: id,
    user_name: (known && known.user_name) || p.display || '',
    speaking: muted ? false : (typeof p.talking === 'boolean' ? p.talking : (known ? known.speaking : false)),
    muted,
  });
  return next;
}

export function withSpeaking(roster, userId, speaking) {
  const id = idOf(userId);
  const known = roster.get(id);
  if (!known || known.speaking === speaking) return roster;
  const next = new Map(roster);
  next.set(id, { ...known, speaking: speaking && !known.muted });
  return next;
}

export function withMuted(roster, userId, muted) {
  const id = idOf(userId);
  const known = roster.get(id);
  if (!known) return roster;
  const next = new Map(roster);
  next.set(id, { ...known, muted, speaking: muted ? false : known.speaking });
  return next;
}

export function without(roster, userId) {
  const id = idOf(userId);
  if (!roster.has(id)) return roster;
  const next = new Map(roster);
  next.delete(id);
  return next;
}

export const participantsOf = (roster) => [...roster.values()].map((p) => ({ ...p }));
