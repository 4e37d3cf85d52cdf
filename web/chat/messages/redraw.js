// Targeted redraws of single messages; the list itself is never rebuilt here.
import { hooks } from '../core/hooks.js';
import { findIn, findMessage } from '../core/lookups.js';
import { placeMarkdown } from '../../shared/markdown.js';
import { formatAway } from '../markdown/format-away.js';
import { renderParsedMarkdown } from '../markdown/render.js';
import { hasShortcode } from '../util/emoji-search.js';
import { toId } from '../util/ids.js';
import { state } from '../state.js';
import { EDITED_MARK, actionsHtml, huddleCardHtml, isHuddleAnchor, messageTextHtml, reactionsHtml, replyLinkHtml } from './html.js';
import { afterInsert, messageEl, threadMessageEl } from './elements.js';

export function redrawMessageText(message) {
  const el = messageEl(message.id);
  if (!el) return;
  if (isHuddleAnchor(message) || el.classList.contains('huddle-card')) {
    redrawHuddleCard(message);
    return;
  }
  const content = el.querySelector('.message-content');
  if (content) {
    content.innerHTML = messageTextHtml(message);
    afterInsert(content);
  }
  if (message.edited && !el.querySelector('.message-edited')) {
    const header = el.querySelector('.message-header');
    if (header) header.insertAdjacentHTML('beforeend', EDITED_MARK);
    else if (content) content.insertAdjacentHTML('afterend', EDITED_MARK);
  }
}

const TOO_LONG_TO_FORMAT = 'This message takes too long to format; it stays plain text.';

// A long message shown plain, drawn with its formatting on the reader's
// request (the button inside its text), formatted away from the page within
// a time limit; a text that takes longer stays plain, and says so.
export async function showFormatted(button) {
  const slot = button.closest('.message-text');
  const holder = button.closest('[data-msg-id]');
  const message = holder ? findMessage(toId(holder.getAttribute('data-msg-id'))) : null;
  if (!slot || !message || button.disabled) return;
  button.disabled = true;
  button.textContent = 'Formatting…';
  const html = await formatAway(message.content);
  const rendered = html === null ? null : renderParsedMarkdown(html);
  if (!slot.isConnected || !slot.contains(button)) return;
  if (rendered === null) {
    const note = button.closest('.markdown-long-note');
    if (note) note.textContent = TOO_LONG_TO_FORMAT;
    return;
  }
  slot.replaceChildren();
  placeMarkdown(slot, rendered);
  afterInsert(slot);
}

// Every message on screen whose text has a ":shortcode:", drawn again (the
// emoji names have come).
export function redrawShortcodes() {
  state.messages.filter((m) => hasShortcode(m.content)).forEach(redrawMessageText);
  const thread = [state.threadParent, ...state.threadReplies].filter((m) => m && hasShortcode(m.content));
  thread.forEach((m) => { hooks.redrawThreadMessageText(m); });
}

export function redrawReactions(message) {
  [messageEl(message.id), threadMessageEl(message.id)].forEach((el) => {
    const box = el && el.querySelector('.message-reactions');
    if (box) box.innerHTML = reactionsHtml(message);
  });
}

export function redrawActions(message) {
  const el = messageEl(message.id);
  const bar = el && el.querySelector('.message-actions');
  if (bar) bar.innerHTML = actionsHtml(message, false);
  const tel = threadMessageEl(message.id);
  const tbar = tel && tel.querySelector('.message-actions');
  if (tbar) tbar.innerHTML = actionsHtml(message, true);
}

export function redrawReplyBadge(parentId) {
  const el = messageEl(parentId);
  if (!el) return;
  const message = findIn(state.messages, parentId);
  if (!message) return;
  if (isHuddleAnchor(message)) {
    redrawHuddleCard(message);
    return;
  }
  const box = el.querySelector('.message-replies');
  if (box) box.innerHTML = replyLinkHtml(message);
}

// A huddle anchor's card, drawn afresh (its kind, title, buttons and reply
// count all change as the huddle goes on and ends).
export function redrawHuddleCard(message) {
  const el = messageEl(message.id);
  if (!el) return;
  const tpl = document.createElement('template');
  tpl.innerHTML = huddleCardHtml(message);
  el.replaceWith(tpl.content);
}

export function toggleMore(messageElement) {
  const wrap = messageElement.querySelector('.message-text-wrap');
  const btn = messageElement.querySelector('.show-more-btn');
  if (!wrap || !btn) return;
  const collapsed = wrap.classList.toggle('truncated');
  btn.textContent = collapsed ? 'Show more' : 'Show less';
}
