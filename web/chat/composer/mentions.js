// Mention completion in the main composer: a list of matching users under
// the "@" being typed, driven by the keyboard from the text area.
import { findUser } from '../core/lookups.js';
import { state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { $ } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { toId } from '../util/ids.js';
import { matchUsers, mentionQuery, moveHighlight } from '../util/mentions.js';
import { updateSendButton } from './composer.js';

const CLOSED = { open: false, items: [], index: 0, start: -1 };
let completion = CLOSED;

export function isMentionListOpen() {
  return completion.open;
}

// On every input of the main composer.
export function onMainInput() {
  const input = $('msg-input');
  if (!input) return;
  updateSendButton('main');
  const found = mentionQuery(input.value.slice(0, input.selectionStart));
  const items = found ? matchUsers(state.users, found.query) : [];
  if (items.length === 0) { closeMentionPopup(); return; }
  completion = { open: true, items, index: 0, start: found.start };
  renderMentionPopup();
}

// Keys of the composer while the list is open; true when the key was the list's.
export function handleMentionKey(e) {
  if (!completion.open) return false;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    completion.index = moveHighlight(completion.index, completion.items.length, e.key === 'ArrowDown' ? 1 : -1);
    renderMentionPopup();
    return true;
  }
  if (e.key === 'Enter' || e.key === 'Tab') {
    // The list's pick wins over sending.
    e.preventDefault();
    insertMention(completion.items[completion.index].id);
    return true;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    closeMentionPopup();
    return true;
  }
  return false;
}

function renderMentionPopup() {
  const popup = $('mention-popup');
  const input = $('msg-input');
  if (!popup) return;
  popup.innerHTML = completion.items.map((u, i) => {
    const active = i === completion.index;
    return '<div class="mention-item' + (active ? ' active' : '') + '" id="mention-option-' + i + '" role="option"' +
      ' aria-selected="' + active + '" data-action="mention" data-user-id="' + toId(u.id) + '">' +
      avatarHtml(u.name, 'avatar-xs') + '<span class="mention-name">' + escapeHtml(u.name) + '</span>' +
      '<span class="mention-email">' + escapeHtml(u.email || '') + '</span></div>';
  }).join('');
  popup.classList.add('open');
  if (input) input.setAttribute('aria-activedescendant', 'mention-option-' + completion.index);
}

export function closeMentionPopup() {
  completion = CLOSED;
  const popup = $('mention-popup');
  if (popup) { popup.classList.remove('open'); popup.innerHTML = ''; }
  const input = $('msg-input');
  if (input) input.removeAttribute('aria-activedescendant');
}

// Replaces "@query" by "@name " and puts the caret after it.
export function insertMention(userId) {
  const user = findUser(userId);
  const input = $('msg-input');
  if (!user || !input || completion.start < 0) { closeMentionPopup(); return; }
  const start = completion.start;
  const text = '@' + user.name + ' ';
  input.value = input.value.slice(0, start) + text + input.value.slice(input.selectionStart);
  input.focus();
  input.setSelectionRange(start + text.length, start + text.length);
  closeMentionPopup();
  updateSendButton('main');
}
