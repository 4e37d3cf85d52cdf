// Scrolling the main feed. The container is a reversed column: offset 0 is
// the newest message.
import { $ } from '../ui/dom.js';
import { messageEl, messagesContainer } from './elements.js';

export const NEAR_BOTTOM_PX = 100;

// How far the list is scrolled away from the newest message (0 at it).
export function scrollOffset() {
  const c = messagesContainer();
  return c ? c.scrollTop : 0;
}

export function isNearBottom() {
  return Math.abs(scrollOffset()) < NEAR_BOTTOM_PX;
}

export function updateScrollButton() {
  const btn = $('scroll-bottom-btn');
  if (btn) btn.hidden = isNearBottom();
}

export function scrollToBottom() {
  const c = messagesContainer();
  if (c) c.scrollTop = 0;
  const btn = $('scroll-bottom-btn');
  if (btn) btn.hidden = true;
}

export function scrollToMessage(id) {
  const el = messageEl(id);
  if (!el) return false;
  el.scrollIntoView({ behavior: 'smooth', block: 'center' });
  el.classList.remove('highlight');
  void el.offsetWidth;  // restart the animation
  el.classList.add('highlight');
  setTimeout(() => { el.classList.remove('highlight'); }, 2000);
  return true;
}
