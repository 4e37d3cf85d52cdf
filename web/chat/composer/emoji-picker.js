// The emoji picker: for the composers (inserts at the caret) and for
// messages (toggles a reaction).
import { toggleReaction } from '../messages/actions.js';
import { $, layerRoot } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { toId } from '../util/ids.js';
import { pickerPosition } from '../util/placement.js';
import { composerFor, insertAtCaret } from './composer.js';

let emojiTarget = null;        // 'main', 'thread' or a message id
let returnFocus = null;        // what had focus before the picker opened

const EMOJI = [
  ['Smileys', '😀 😃 😄 😁 😆 😅 🤣 😂 🙂 😊 😇 🥰 😍 😘 😋 😛 🤔 🤫 🤐 😑 😬 🙄 😴 🤢 🤮 🤧 🥳 🤩 😎 🤓 😤 😠 🤬 😈 💀 ☠️ 💩 🤡 👹 👻 👽 🤖'],
  ['Hands', '👍 👎 👌 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ ✋ 🤚 🖐️ 🖖 👋 🤝 🙏 ✍️ 💪 🦾 🫶 👏 🫡'],
  ['Hearts', '❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 💕 💖 💗 💘 💝'],
  ['Objects', '🔥 ⭐ 🌟 ✨ 💥 💫 🎉 🎊 🏆 🥇 🎯 💡 📌 📎 ✅ ❌ ⚠️ 💬 👀 🚀 ⏰ 🔔 📢 💻 🔧 🔑 🎵 📚']
].map((c) => { return { name: c[0], emoji: c[1].split(' ') }; });

function renderEmojiGrid(filter) {
  const grid = $('emoji-grid');
  if (!grid) return;
  const needle = String(filter || '');
  let html = '';
  EMOJI.forEach((cat) => {
    const list = cat.emoji.filter((e) => { return !needle || e.indexOf(needle) !== -1; });
    if (list.length === 0) return;
    if (!needle) html += '<div class="emoji-category">' + escapeHtml(cat.name) + '</div>';
    html += list.map((e) => {
      return '<button type="button" class="emoji-btn" data-emoji="' + escapeHtml(e) + '">' + escapeHtml(e) + '</button>';
    }).join('');
  });
  grid.innerHTML = html || '<div class="emoji-empty">No emoji found</div>';
}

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
