// Scrolling the main feed. The container is a reversed column: offset 0 is
// the newest message.
import { $ } from '../ui/dom.js';
import { messageEl, messagesContainer } from './elements.js';
import { atPresent } from './feed-window.js';

export const NEAR_BOTTOM_PX = 100;

// The offset as last read here (every scroll event reads it): a live message
// takes it from here rather than read layout that may need a style pass.
let knownOffset = 0;

// How far the list is scrolled away from the newest message (0 at it).
export function scrollOffset() {
  const c = messagesContainer();
  knownOffset = c ? c.scrollTop : 0;
  return knownOffset;
}

export function lastKnownOffset() {
  return knownOffset;
}

export function isNearBottom() {
  return Math.abs(scrollOffset()) < NEAR_BOTTOM_PX;
}

const TO_NEWEST = 'New messages';
const TO_PRESENT = 'Jump to present';

// Shown while the view is away from the newest message; while an older
// stretch of the channel is loaded it takes the reader back to the present.
export function updateScrollButton() {
  const btn = $('scroll-bottom-btn');
  if (!btn) return;
  const present = atPresent();
  btn.hidden = present && isNearBottom();
  const label = present ? TO_NEWEST : TO_PRESENT;
  const text = btn.lastChild;
  if (text && text.nodeType === 3 && text.nodeValue.trim() !== label) text.nodeValue = ' ' + label;
}

// Runs `change` (messages added, drawn again or removed around the view) and
// scrolls by what it moved the message in the middle of the view, so that
// what the reader looks at stays where it was. That message is found again
// by its id (it may have been drawn again), and its lower edge is the mark:
// a message drawn again after a new predecessor may lose its header.
export function keepInPlace(change) {
  const c = messagesContainer();
  const box = c ? c.getBoundingClientRect() : null;
  const hit = box && box.height > 0 ? document.elementFromPoint(box.left + Math.min(60, box.width / 2), box.top + box.height / 2) : null;
  const anchor = hit && c.contains(hit) ? hit.closest('[data-msg-id]') : null;
  const id = anchor ? anchor.getAttribute('data-msg-id') : null;
  const bottom = anchor ? anchor.getBoundingClientRect().bottom : 0;
  change();
  const again = id ? messageEl(id) : null;
  if (!again) return;
  const moved = again.getBoundingClientRect().bottom - bottom;
  if (moved !== 0) c.scrollTop += moved;
}

export function scrollToBottom() {
  const c = messagesContainer();
  if (c) c.scrollTop = 0;
  knownOffset = 0;
  const btn = $('scroll-bottom-btn');
  if (btn) btn.hidden = true;
}

export function scrollToMessage(id) {
  const el = messageEl(id);
  if (!el) return false;
  el.scrollIntoView({ behavior: 'smooth', block: 'center' });
  highlightMessage(el);
  return true;
}

// Replays the message's 2 s highlight.
export function highlightMessage(el) {
  el.classList.remove('highlight');
  void el.offsetWidth;  // restart the animation
  el.classList.add('highlight');
  setTimeout(() => { el.classList.remove('highlight'); }, 2000);
}
