// A long message's markdown formatted in a worker (web/markdown-worker/)
// within a time limit: a text that takes longer is given up, the worker ended
// (and made anew for the next), and the message stays plain.
import { BASE } from '../core/config.js';

export const FORMAT_TIMEOUT_MS = 3000;

let worker = null;
let nextId = 0;
// Answers awaited, by id: { resolve, timer }.
const waiting = new Map();

function settle(id, html) {
  const entry = waiting.get(id);
  if (!entry) return;
  waiting.delete(id);
  clearTimeout(entry.timer);
  entry.resolve(html);
}

// Ends the worker and answers everything it still owed with null.
function endWorker() {
  if (worker) worker.terminate();
  worker = null;
  for (const id of [...waiting.keys()]) settle(id, null);
}

function startWorker() {
  worker = new Worker(BASE + '/static/js/markdown-worker.js');
  worker.addEventListener('message', (event) => settle(event.data.id, typeof event.data.html === 'string' ? event.data.html : null));
  worker.addEventListener('error', endWorker);
}

// Resolves to the markup of `text` (not yet sanitised), or null when it took
// more than FORMAT_TIMEOUT_MS or could not be made.
export function formatAway(text) {
  return new Promise((resolve) => {
    try {
      if (!worker) startWorker();
    } catch {
      resolve(null);
      return;
    }
    nextId += 1;
    const id = nextId;
    waiting.set(id, { resolve, timer: setTimeout(endWorker, FORMAT_TIMEOUT_MS) });
    worker.postMessage({ id, text: String(text), escapeRawHtml: true });
  });
}
