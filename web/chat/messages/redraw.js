import { findIn } from '../lookups.js';
import { state } from '../state.js';
import { actionsHtml, huddleCardHtml, isHuddleAnchor, messageTextHtml, reactionsHtml, replyLinkHtml } from './html.js';
import { afterInsert, messageEl, threadMessageEl } from './list.js';

// Targeted redraws of one message of the main feed (and of its copy in the
// thread panel where it has one): the list itself is never rebuilt here.

export function redrawMessageText(message) {
  var el = messageEl(message.id);
  if (!el) return;
  if (isHuddleAnchor(message) || el.classList.contains('huddle-card')) {
    redrawHuddleCard(message);
    return;
  }
  var content = el.querySelector('.message-content');
  if (content) {
    content.innerHTML = messageTextHtml(message);
    afterInsert(content);
  }
  var header = el.querySelector('.message-header');
  if (header && message.edited && !header.querySelector('.message-edited')) {
    header.insertAdjacentHTML('beforeend', '<span class="message-edited">(edited)</span>');
  }
}

export function redrawReactions(message) {
  [messageEl(message.id), threadMessageEl(message.id)].forEach(function (el) {
    var box = el && el.querySelector('.message-reactions');
    if (box) box.innerHTML = reactionsHtml(message);
  });
}

export function redrawActions(message) {
  var el = messageEl(message.id);
  var bar = el && el.querySelector('.message-actions');
  if (bar) bar.innerHTML = actionsHtml(message, false);
  var tel = threadMessageEl(message.id);
  var tbar = tel && tel.querySelector('.message-actions');
  if (tbar) tbar.innerHTML = actionsHtml(message, true);
}

export function redrawReplyBadge(parentId) {
  var el = messageEl(parentId);
  if (!el) return;
  var message = findIn(state.messages, parentId);
  if (!message) return;
  if (isHuddleAnchor(message)) {
    redrawHuddleCard(message);
    return;
  }
  var box = el.querySelector('.message-replies');
  if (box) box.innerHTML = replyLinkHtml(message);
}

// A huddle anchor's card, drawn afresh (its kind, title, buttons and reply
// count all change as the huddle goes on and ends).
export function redrawHuddleCard(message) {
  var el = messageEl(message.id);
  if (!el) return;
  var tpl = document.createElement('template');
  tpl.innerHTML = huddleCardHtml(message);
  el.replaceWith(tpl.content);
}

export function toggleMore(messageElement) {
  var wrap = messageElement.querySelector('.message-text-wrap');
  var btn = messageElement.querySelector('.show-more-btn');
  if (!wrap || !btn) return;
  var collapsed = wrap.classList.toggle('truncated');
  btn.textContent = collapsed ? 'Show more' : 'Show less';
}
