// The live stream's cursor: the highest event number applied. The service
// numbers each user's events; a resume may deliver one twice (replayed and
// live), so an event at or below the cursor has been applied and is dropped.
// Messages without a number (ping, resume.failed) always pass.
let cursor = 0;

export const liveCursor = () => cursor;

// True when `ev` is to be applied; moves the cursor past it.
export function acceptLiveEvent(ev) {
  if (!ev || typeof ev !== 'object') return false;
  if (typeof ev.seq !== 'number' || !Number.isFinite(ev.seq)) return true;
  if (ev.seq <= cursor) return false;
  cursor = ev.seq;
  return true;
}

// The service lost this page's place (resume.failed, sign-out): numbering
// starts again from 1.
export function resetLiveCursor() { cursor = 0; }
