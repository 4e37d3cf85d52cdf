// "Jump to date" (channel header): the open channel opens at the first
// message of the chosen day, or at its newest when nothing was written from
// that day on.
import { openAtTime, showLoaded } from '../messages/history.js';
import { state } from '../state.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { dayStartTime } from '../util/search-query.js';

export const NOTHING_FROM_THEN = 'No messages from that day on';

function today() {
  const d = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
}

export function showJumpToDate() {
  if (!state.currentChannel) return;
  const overlay = openOverlay('jump-date-modal',
    '<h2>Jump to date</h2>' +
    '<form id="jump-date-form"><div class="form-field"><label for="jump-date-input">Day</label>' +
    '<input type="date" id="jump-date-input" required max="' + today() + '" value="' + today() + '" autofocus></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Cancel</button>' +
    '<button type="submit" class="modal-btn primary">Go</button></div></form>',
    { label: 'Jump to date' });
  overlay.querySelector('#jump-date-form').addEventListener('submit', (e) => {
    e.preventDefault();
    const day = overlay.querySelector('#jump-date-input').value;
    if (!dayStartTime(day)) return;
    closeOverlay(overlay);
    jumpToDay(day);
  });
}

// Opens the open channel at the first message of `day` ("YYYY-MM-DD", the
// reader's local day) or later; the date: search does the same.
export async function jumpToDay(day) {
  const time = dayStartTime(day);
  if (!time || !state.currentChannel) return;
  const id = await openAtTime(time);
  if (id == null) showToast(NOTHING_FROM_THEN);
  else showLoaded(id);
}
