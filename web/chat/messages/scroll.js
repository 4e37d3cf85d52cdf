// Scrolling the main feed. The container is a reversed column: offset 0 is
// the newest message.
import { $ } from '../ui/dom.js';
import { messageEl, messagesContainer } from './list.js';

const NEAR_BOTTOM_PX = 100;

export function isNearBottom() {
  const c = messagesContainer();
  return !c || Math.abs(c.scrollTop) < NEAR_BOTTOM_PX;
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
  setTimeout(function () { el.classList.remove('highlight'); }, 2000);
  return true;
}
