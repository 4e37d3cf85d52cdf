// What the emoji picker's grid shows: with the table of names, the user's
// frequently used emoji and every group, or the answers to a search by
// name, keyword or shortcode, in the chosen skin tone; without it, the few
// built-in emoji. Also the record of use and the tone, kept per user.
import { readUserStore, writeUserStore } from '../core/user-storage.js';
import { escapeHtml } from '../../shared/escape.js';
import { CHAR, GROUP, NAME, SHORTCODES, TONES, countUse, frequent, inTone, searchEmoji } from '../util/emoji-search.js';
import { emojiTable } from './names.js';

const FALLBACK = [
  ['Smileys', '😀 😃 😄 😁 😆 😅 🤣 😂 🙂 😊 😇 🥰 😍 😘 😋 😛 🤔 🤫 🤐 😑 😬 🙄 😴 🤢 🤮 🤧 🥳 🤩 😎 🤓 😤 😠 🤬 😈 💀 ☠️ 💩 🤡 👹 👻 👽 🤖'],
  ['Hands', '👍 👎 👌 ✌️ 🤞 🤟 🤘 🤙 👈 👉 👆 👇 ☝️ ✋ 🤚 🖐️ 🖖 👋 🤝 🙏 ✍️ 💪 🦾 🫶 👏 🫡'],
  ['Hearts', '❤️ 🧡 💛 💚 💙 💜 🖤 🤍 🤎 💔 💕 💖 💗 💘 💝'],
  ['Objects', '🔥 ⭐ 🌟 ✨ 💥 💫 🎉 🎊 🏆 🥇 🎯 💡 📌 📎 ✅ ❌ ⚠️ 💬 👀 🚀 ⏰ 🔔 📢 💻 🔧 🔑 🎵 📚'],
].map(([name, list]) => ({ name, emoji: list.split(' ') }));

const FREQUENT_KEY = 'emoji-frequent';
const TONE_KEY = 'emoji-tone';
const TONE_NAMES = ['No skin tone', 'Light skin tone', 'Medium-light skin tone', 'Medium skin tone', 'Medium-dark skin tone', 'Dark skin tone'];

export const chosenTone = () => {
  const tone = Number(readUserStore(TONE_KEY, {}).tone);
  return tone >= 0 && tone <= 5 ? tone : 0;
};

export const chooseTone = (tone) => { writeUserStore(TONE_KEY, { tone }); };

export function noteUse(emoji) {
  writeUserStore(FREQUENT_KEY, countUse(readUserStore(FREQUENT_KEY, {}), emoji, Date.now()));
}

const button = (emoji, label) => '<button type="button" class="emoji-btn" data-emoji="' + escapeHtml(emoji) + '"' +
  (label ? ' title="' + escapeHtml(label) + '" aria-label="' + escapeHtml(label) + '"' : '') + '>' + escapeHtml(emoji) + '</button>';

const heading = (text) => '<div class="emoji-category">' + escapeHtml(text) + '</div>';

// One group of the grid: its heading (if any) and its emoji.
const group = (title, buttons) => '<div class="emoji-group">' + (title ? heading(title) : '') + buttons + '</div>';

const labelOf = (entry) => entry[NAME] + (entry[SHORTCODES] ? ' :' + entry[SHORTCODES].split(' ')[0] + ':' : '');

// The tone choices, drawn above the grid when the table is here.
export function tonesHtml() {
  const tone = chosenTone();
  return TONES.map((t, i) => '<button type="button" class="emoji-tone' + (i === tone ? ' active' : '') + '" data-tone="' + i +
    '" aria-pressed="' + (i === tone) + '" title="' + TONE_NAMES[i] + '" aria-label="' + TONE_NAMES[i] + '">' + t + '</button>').join('');
}

export function gridHtml(filter) {
  const table = emojiTable();
  const needle = String(filter || '').trim();
  if (!table) {
    let html = '';
    FALLBACK.forEach((cat) => {
      const list = cat.emoji.filter((e) => !needle || e.indexOf(needle) !== -1);
      if (list.length > 0) html += group(needle ? '' : cat.name, list.map((e) => button(e)).join(''));
    });
    return html || '<div class="emoji-empty">No emoji found</div>';
  }
  const tone = chosenTone();
  if (needle) {
    const found = searchEmoji(table, needle);
    return found.length ? group('', found.map((e) => button(inTone(e, tone), labelOf(e))).join(''))
      : '<div class="emoji-empty">No emoji found</div>';
  }
  let html = '';
  const used = frequent(readUserStore(FREQUENT_KEY, {}));
  if (used.length) {
    const names = new Map(table.emoji.map((e) => [e[CHAR], e]));
    html += group('Frequently used', used.map((e) => button(e, names.has(e) ? labelOf(names.get(e)) : '')).join(''));
  }
  const byGroup = new Map();
  for (const entry of table.emoji) {
    if (!byGroup.has(entry[GROUP])) byGroup.set(entry[GROUP], []);
    byGroup.get(entry[GROUP]).push(button(inTone(entry, tone), labelOf(entry)));
  }
  for (const [index, buttons] of byGroup) {
    const name = table.groups[index] || '';
    html += group(name.charAt(0).toUpperCase() + name.slice(1), buttons.join(''));
  }
  return html;
}
