// Sending while files are still on their way up: the message waits for them
// and goes as one, text and files together, and the composer says so while it
// waits. An upload that fails, or a move to another conversation, stops the
// wait with the text kept in the composer.
import { uploadsInFlight, uploadsSettled } from './attachments.js';
import { composerFor } from './composer.js';

export const WAITING_TEXT = 'Sending when the upload finishes…';
export const FAILED_TEXT = 'Not sent: an upload failed. Attach the file again, or send without it.';

const waiting = { main: null, thread: null };

function composerBox(target) {
  const input = composerFor(target).input;
  return input ? input.closest('.composer') : null;
}

function statusLine(target) {
  const box = composerBox(target);
  if (!box) return null;
  let line = box.querySelector('.composer-status');
  if (!line) {
    line = document.createElement('div');
    line.className = 'composer-status';
    line.setAttribute('role', 'status');
    box.appendChild(line);
  }
  return line;
}

function say(target, text) {
  const line = statusLine(target);
  if (line) line.textContent = text;
}

// True when the send must wait: `send` runs again once the uploads are done,
// while `where()` still names the conversation `place`.
export function waitForUploads(target, place, where, send) {
  if (uploadsInFlight(target) === 0) return false;
  if (waiting[target] && waiting[target] === place) return true;
  waiting[target] = place;
  say(target, WAITING_TEXT);
  uploadsSettled(target).then(({ failed }) => {
    const still = waiting[target] === place && where() === place;
    waiting[target] = null;
    if (!still) { say(target, ''); return; }
    if (failed) { say(target, FAILED_TEXT); return; }
    say(target, '');
    send();
  });
  return true;
}

// A send that went without waiting clears what the line said before.
export function clearUploadStatus(target) {
  const box = composerBox(target);
  const status = box && box.querySelector('.composer-status');
  if (status) status.textContent = '';
}
