// The main feed as a list to move in from the keyboard (roving tabindex):
// the focused message is the list's one tab stop; the others take focus only
// from the keys. The container itself stays focusable for scrolling.
import { messageListEl, messagesContainer } from './elements.js';
import { openMessageMenu } from './context-menu.js';

const MESSAGE_SELECTOR = '.message[data-msg-id]';

function messages() {
  const list = messageListEl();
  return list ? Array.prototype.slice.call(list.querySelectorAll(MESSAGE_SELECTOR)) : [];
}

// The message that has focus itself (not a button inside it), or null.
export function focusedMessage(target) {
  if (!target || !target.matches || !target.matches(MESSAGE_SELECTOR)) return null;
  return messageListEl() && messageListEl().contains(target) ? target : null;
}

// Whether keys for the list apply: focus on the container or on a message.
export function isInMessageList(target) {
  return !!focusedMessage(target) || (!!target && target === messagesContainer());
}

function focusMessage(el) {
  if (!el) return;
  const list = messageListEl();
  if (list) list.querySelectorAll(MESSAGE_SELECTOR + '[tabindex="0"]').forEach((m) => { m.setAttribute('tabindex', '-1'); });
  el.setAttribute('tabindex', '0');
  el.focus();
}

// `where`: 'previous', 'next', 'first' or 'last'.
export function moveInMessageList(target, where) {
  const all = messages();
  if (all.length === 0) return;
  const at = all.indexOf(focusedMessage(target));
  if (where === 'first') focusMessage(all[0]);
  else if (where === 'last' || at < 0) focusMessage(all[all.length - 1]);
  else if (where === 'previous') focusMessage(all[Math.max(0, at - 1)]);
  else focusMessage(all[Math.min(all.length - 1, at + 1)]);
}

export function openFocusedMessageMenu(e) {
  const el = focusedMessage(e.target);
  if (el) openMessageMenu(e, el.getAttribute('data-msg-id'));
}

// A message focused by a click or by a key becomes the list's tab stop.
export function onMessageFocus(e) {
  const el = focusedMessage(e.target);
  if (el && el.getAttribute('tabindex') !== '0') focusMessage(el);
}
