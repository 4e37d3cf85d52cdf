// The two composers (main and thread): their elements, the send button's
// state and the text editing helpers of the toolbar.
import { state } from '../state.js';
import { $ } from '../ui/dom.js';

export function composerFor(target) {
  return target === 'thread'
    ? { input: $('thread-input'), button: $('thread-send-btn'), pending: state.threadPendingAttachments, rowId: 'pending-attachments-thread', panel: $('thread-panel') }
    : { input: $('msg-input'), button: $('send-btn'), pending: state.pendingAttachments, rowId: 'pending-attachments', panel: $('channel-view') };
}

export function updateSendButton(target) {
  const c = composerFor(target);
  if (c.button && c.input) c.button.disabled = !(c.input.value.trim().length > 0 || c.pending.length > 0);
}

export function resetInputHeight(input) { if (input) input.style.height = ''; }

export function autoGrow(el) {
  if (!el) return;
  el.style.height = 'auto';
  el.style.height = Math.min(el.scrollHeight, 200) + 'px';
}

function wrapSelection(input, before, after, selectInner) {
  const start = input.selectionStart, end = input.selectionEnd;
  const value = input.value;
  const selected = value.slice(start, end);
  input.value = value.slice(0, start) + before + selected + after + value.slice(end);
  input.focus();
  const caret = start + before.length + selected.length + after.length;
  if (selectInner) input.setSelectionRange(start + before.length, start + before.length + selected.length);
  else input.setSelectionRange(caret, caret);
  autoGrow(input);
}

// The toolbar's formatting of the selection; `target` 'thread' for the
// thread's composer (keyboard shortcuts), else the main one.
export function insertFormat(marker, target) {
  const which = target === 'thread' ? 'thread' : 'main';
  const input = composerFor(which).input;
  if (!input) return;
  wrapSelection(input, marker, marker, true);
  updateSendButton(which);
}

export function insertPrefix(prefix) {
  const input = $('msg-input');
  if (!input) return;
  const pos = input.selectionStart;
  const insert = '\n' + prefix;
  input.value = input.value.slice(0, pos) + insert + input.value.slice(input.selectionEnd);
  input.focus();
  input.setSelectionRange(pos + insert.length, pos + insert.length);
  autoGrow(input);
  updateSendButton('main');
}

export function insertAtCaret(input, text) {
  const start = input.selectionStart != null ? input.selectionStart : input.value.length;
  const end = input.selectionEnd != null ? input.selectionEnd : start;
  input.value = input.value.slice(0, start) + text + input.value.slice(end);
  input.focus();
  input.setSelectionRange(start + text.length, start + text.length);
  autoGrow(input);
}
