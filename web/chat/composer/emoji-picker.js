// The emoji picker: for the composers (inserts at the caret) and for
// messages (toggles a reaction).
import { toggleReaction } from '../messages/actions.js';
import { $, layerRoot } from '../ui/dom.js';
import { chooseTone, gridHtml, noteUse, tonesHtml } from '../emoji/picker-grid.js';
import { emojiTable, loadEmojiTable, onEmojiTable } from '../emoji/names.js';
import { toId } from '../util/ids.js';
import { pickerPosition } from '../util/placement.js';
import { composerFor, insertAtCaret } from './composer.js';

let emojiTarget = null;        // 'main', 'thread' or a message id
let returnFocus = null;        // what had focus before the picker opened

// The grid, and the skin tones above it once the names are here.
function renderEmojiGrid(filter) {
  const grid = $('emoji-grid');
  if (!grid) return;
  grid.innerHTML = gridHtml(filter);
  let tones = $('emoji-tones');
  if (!tones && emojiTable()) {
    tones = document.createElement('div');
    tones.id = 'emoji-tones';
    tones.className = 'emoji-tones';
    tones.setAttribute('role', 'group');
    tones.setAttribute('aria-label', 'Skin tone');
    grid.before(tones);
  }
  if (tones) tones.innerHTML = tonesHtml();
}

// The names come while the picker is open: it shows them.
onEmojiTable(() => {
  if (isEmojiPickerOpen()) renderEmojiGrid(($('emoji-search') || {}).value || '');
});

function placePicker(picker, rect) {
  picker.hidden = false;
  const at = pickerPosition(rect, { width: picker.offsetWidth, height: picker.offsetHeight },
    { width: window.innerWidth, height: window.innerHeight });
  picker.style.left = at.left + 'px';
  picker.style.top = at.top + 'px';
}

// Opens the picker for a composer ('main', 'thread') or a message id. The
// picker lives in the layer root (a host page may have put it elsewhere);
// focus goes to its search box and returns where it was on close.
export function openEmojiPicker(rect, target) {
  const picker = $('emoji-picker');
  if (!picker) return;
  const root = layerRoot();
  if (picker.parentNode !== root && !root.contains(picker)) root.appendChild(picker);
  if (!isEmojiPickerOpen()) returnFocus = document.activeElement;
  emojiTarget = target;
  const search = $('emoji-search');
  if (search) search.value = '';
  renderEmojiGrid('');
  if (!emojiTable()) loadEmojiTable();
  placePicker(picker, rect);
  if (search) search.focus();
}

export function closeEmojiPicker() {
  const picker = $('emoji-picker');
  const hadFocus = !!(picker && picker.contains(document.activeElement));
  if (picker) picker.hidden = true;
  emojiTarget = null;
  if (hadFocus && returnFocus && returnFocus.isConnected) returnFocus.focus();
  returnFocus = null;
}

export function isEmojiPickerOpen() { const p = $('emoji-picker'); return !!(p && !p.hidden); }

export function toggleEmojiPicker(event, target) {
  if (event && event.stopPropagation) event.stopPropagation();
  if (isEmojiPickerOpen() && emojiTarget === target) { closeEmojiPicker(); return; }
  const el = event && event.currentTarget && event.currentTarget.getBoundingClientRect ? event.currentTarget :
    (event && event.target && event.target.closest ? event.target.closest('button') : null);
  const rect = el ? el.getBoundingClientRect() : { top: window.innerHeight / 2, bottom: window.innerHeight / 2, left: 8, right: 8 };
  openEmojiPicker(rect, target === 'thread' ? 'thread' : 'main');
}

export function showEmojiPickerForMsg(event, messageId) {
  if (event && event.stopPropagation) event.stopPropagation();
  const el = event && event.target && event.target.closest ? event.target.closest('button') || event.target : null;
  const rect = el ? el.getBoundingClientRect() : { top: window.innerHeight / 2, bottom: window.innerHeight / 2, left: 8, right: 8 };
  openEmojiPicker(rect, toId(messageId));
}

export function filterEmojis(text) { renderEmojiGrid(text); }

export function pickEmoji(emoji) {
  const target = emojiTarget;
  closeEmojiPicker();
  if (emoji) noteUse(emoji);
  if (target === 'main' || target === 'thread') {
    const c = composerFor(target);
    if (!c.input) return;
    insertAtCaret(c.input, emoji);
    if (c.button && c.input.value.trim()) c.button.disabled = false;
  } else if (typeof target === 'number' && !Number.isNaN(target)) {
    toggleReaction(target, emoji);
  }
}

export function onEmojiGridClick(e) {
  const btn = e.target.closest ? e.target.closest('.emoji-btn') : null;
  if (btn) { e.stopPropagation(); pickEmoji(btn.getAttribute('data-emoji')); }
}

// A click on a skin tone: the grid is drawn in it, and it is kept.
export function onEmojiToneClick(e) {
  const btn = e.target.closest ? e.target.closest('[data-tone]') : null;
  if (!btn) return;
  e.stopPropagation();
  chooseTone(Number(btn.getAttribute('data-tone')));
  renderEmojiGrid(($('emoji-search') || {}).value || '');
}
