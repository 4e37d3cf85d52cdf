// The "New messages" divider of the open channel: drawn once above the oldest
// unread message of others when the channel opens, and a "Jump to first
// unread" button while it is out of view. When the first unread message is
// further back than the loaded pages reach (first-unread.js), the divider
// waits at the top and the button opens that message in its context. It is inserted beside the messages
// and never redraws the list; it goes when another channel opens (the list is
// replaced), after the user sends, or when the channel is marked read.
import { isOwn } from '../core/lookups.js';
import { state } from '../state.js';
import { firstUnreadAfter, unreadDividerTarget } from '../util/unread-position.js';
import { messageEl, messagesContainer } from './elements.js';
import { openAround } from './history.js';

const DIVIDER_ID = 'unread-divider';
const JUMP_ID = 'jump-unread-btn';

let watcher = null;
// The read marker of a first unread message beyond the loaded pages.
let beyondMarker = null;

function jumpButton() {
  let btn = document.getElementById(JUMP_ID);
  if (btn) return btn;
  const container = messagesContainer();
  if (!container || !container.parentElement) return null;
  btn = document.createElement('button');
  btn.type = 'button';
  btn.id = JUMP_ID;
  btn.className = 'jump-unread-btn';
  btn.hidden = true;
  btn.innerHTML = '<i class="bi bi-arrow-up" aria-hidden="true"></i> ';
  btn.appendChild(document.createTextNode('Jump to first unread'));
  btn.addEventListener('click', jumpToFirstUnread);
  container.parentElement.insertBefore(btn, container);
  return btn;
}

export async function jumpToFirstUnread() {
  if (beyondMarker != null) {
    const marker = beyondMarker;
    if (!(await openAround(marker + 1))) return;
    const id = firstUnreadAfter(state.messages, marker, isOwn);
    if (id == null) return;
    showUnreadDivider(0, { id });
  }
  const divider = document.getElementById(DIVIDER_ID);
  if (divider) divider.scrollIntoView({ block: 'center' });
}

// Draws the divider for `unread` messages (the count from before the channel
// was marked read), over the messages now loaded; `first` (from
// first-unread.js) names the first unread message, or says it is beyond them.
export function showUnreadDivider(unread, first) {
  removeUnreadDivider();
  beyondMarker = first && first.beyond ? first.marker : null;
  const target = first && first.id != null ? first.id : unreadDividerTarget(state.messages, unread, isOwn);
  const anchor = target == null ? null : messageEl(target);
  if (!anchor) return;
  const divider = document.createElement('div');
  divider.id = DIVIDER_ID;
  divider.className = 'unread-divider';
  divider.setAttribute('role', 'separator');
  divider.setAttribute('aria-label', 'New messages');
  divider.innerHTML = '<span aria-hidden="true">New messages</span>';
  anchor.parentElement.insertBefore(divider, anchor);
  const btn = jumpButton();
  if (!btn || typeof IntersectionObserver !== 'function') return;
  watcher = new IntersectionObserver((entries) => {
    const entry = entries[entries.length - 1];
    btn.hidden = entry.isIntersecting;
  }, { root: messagesContainer() });
  watcher.observe(divider);
}

export function removeUnreadDivider() {
  beyondMarker = null;
  if (watcher) { watcher.disconnect(); watcher = null; }
  const divider = document.getElementById(DIVIDER_ID);
  if (divider) divider.remove();
  const btn = document.getElementById(JUMP_ID);
  if (btn) btn.hidden = true;
}
