// Canvas cards in messages ("[canvas:N]"): filled in after drawing with the
// canvas's preview, fetched once per canvas and page. A canvas that cannot
// be previewed keeps its "Canvas #N" card.
import { rpc } from '../core/rpc.js';
import { logError } from '../ui/dom.js';
import { relativeAge } from '../util/format.js';
import { toId } from '../util/ids.js';

const previews = new Map();   // canvas id -> Promise of its preview, or of null

function preview(id) {
  if (!previews.has(id)) {
    previews.set(id, rpc('canvas.get_preview', { id }).then(
      (result) => (result && typeof result === 'object' ? result : null),
      (err) => { logError('Canvas preview failed:', err); return null; }));
  }
  return previews.get(id);
}

export function fillCanvasCards(root) {
  if (!root || !root.querySelectorAll) return;
  root.querySelectorAll('a.canvas-card[data-canvas-id]:not([data-previewed])').forEach((card) => {
    const id = toId(card.getAttribute('data-canvas-id'));
    if (Number.isNaN(id)) return;
    card.setAttribute('data-previewed', '');
    preview(id).then((result) => {
      if (result) fillCard(card, result);
    });
  });
}

function fillCard(card, result) {
  const title = card.querySelector('.canvas-card-title');
  if (title) title.textContent = result.title || 'Untitled canvas';
  const meta = [result.creator_name, relativeAge(result.updated_at)].filter(Boolean).join(' · ');
  if (!meta) return;
  let line = card.querySelector('.canvas-card-meta');
  if (!line) {
    line = document.createElement('span');
    line.className = 'canvas-card-meta';
    (title ? title.parentNode : card).appendChild(line);
  }
  line.textContent = meta;
}

// Forgets the previews (sign-out).
export function forgetCanvasPreviews() {
  previews.clear();
}
