// What the message list's live region says when messages of others arrive:
// "<author>: <text>" for one, and "N new messages in <place>" for several
// arriving within MERGE_WINDOW_MS of each other.
export const ANNOUNCE_MAX = 200;
export const MERGE_WINDOW_MS = 2000;

export function arrivalText(author, text) {
  const line = (String(author) + ': ' + String(text)).replace(/\s+/g, ' ').trim();
  return line.length <= ANNOUNCE_MAX ? line : line.slice(0, ANNOUNCE_MAX - 1) + '…';
}

// `burst` is the previous answer's burst (or null); returns the burst now
// and the text to announce.
export function nextAnnouncement(burst, arrival, now) {
  if (burst && burst.place === arrival.place && now - burst.at <= MERGE_WINDOW_MS) {
    const count = burst.count + 1;
    return { burst: { place: arrival.place, count, at: now }, text: count + ' new messages in ' + arrival.place };
  }
  return { burst: { place: arrival.place, count: 1, at: now }, text: arrivalText(arrival.author, arrival.text) };
}
