// Drawing that waits until it is worth it: Mermaid diagrams and code whose
// highlighting was deferred (renderMarkdown's deferHighlight) are drawn when
// they come near the visible part of the page, and otherwise one by one in
// idle time, newest first, so that a channel's older history does not hold
// up what the user sees. Once drawn they look as if drawn at once.
import { drawDiagram, isPendingDiagram } from '../../shared/diagrams.js';
import { highlightPending } from '../../shared/markdown.js';
import { logError } from '../ui/dom.js';

// "Near": within this distance of the viewport, so a slow scroll finds them drawn.
const NEAR_MARGIN = '600px 0px';
// Idle work is bounded: at most this long before the browser is asked again.
const IDLE_TIMEOUT_MS = 1500;

const pending = [];   // elements in document order of registration
let observer = null;
let idleScheduled = false;

function isPendingCode(el) { return el.hasAttribute('data-highlight'); }

// Draws one element now (if still waiting); resolves when it is drawn.
function draw(el) {
  if (observer) observer.unobserve(el);
  try {
    if (isPendingCode(el)) { highlightPending(el); return Promise.resolve(); }
    return drawDiagram(el);
  } catch (e) {
    logError('Drawing failed:', e);
    return Promise.resolve();
  }
}

function waiting(el) { return el.isConnected && (isPendingCode(el) || isPendingDiagram(el)); }

function nearObserver() {
  if (observer || typeof IntersectionObserver !== 'function') return observer;
  observer = new IntersectionObserver(((entries) => {
    entries.forEach((entry) => { if (entry.isIntersecting) draw(entry.target); });
  }), { rootMargin: NEAR_MARGIN });
  return observer;
}

const requestIdle = typeof window.requestIdleCallback === 'function'
  ? (fn) => { window.requestIdleCallback(fn, { timeout: IDLE_TIMEOUT_MS }); }
  : (fn) => { setTimeout(() => { fn({ timeRemaining: () => { return 0; }, didTimeout: true }); }, 50); };

// Idle work: the newest waiting element first; a diagram is drawn alone
// (Mermaid works on its own schedule), code while the idle period lasts.
function idleDraw(deadline) {
  idleScheduled = false;
  let drawnOne = false;
  while (pending.length > 0) {
    const el = pending.pop();
    if (!waiting(el)) { if (observer) observer.unobserve(el); continue; }
    if (drawnOne && deadline.timeRemaining() < 4) { pending.push(el); break; }
    drawnOne = true;
    if (!isPendingCode(el)) {
      draw(el).then(scheduleIdle);
      return;
    }
    draw(el);
  }
  scheduleIdle();
}

function scheduleIdle() {
  if (idleScheduled || pending.length === 0) return;
  idleScheduled = true;
  requestIdle(idleDraw);
}

// Registers every diagram placeholder and deferred code block under root.
export function drawWhenNear(root) {
  if (!root || !root.querySelectorAll) return;
  const found = root.querySelectorAll('.mermaid-container[id], code[data-highlight]');
  const near = nearObserver();
  Array.prototype.forEach.call(found, (el) => {
    if (!waiting(el)) return;
    if (!near) { draw(el); return; }
    pending.push(el);
    near.observe(el);
  });
  scheduleIdle();
}
