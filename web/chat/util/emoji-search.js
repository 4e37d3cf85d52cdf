// Emoji by name, without the DOM: the table's entries are
// [char, name, keywords, group, shortcodes, skins] (tools/emoji-table.mjs).
export const SHORTCODE_RE = /:([a-z0-9_+-]{2,40}):/g;
const SHORTCODE_TEST = /:[a-z0-9_+-]{2,40}:/;

export const CHAR = 0, NAME = 1, KEYWORDS = 2, GROUP = 3, SHORTCODES = 4, SKINS = 5;

// The five skin tones, light to dark, as the picker offers them (0: none).
export const TONES = ['✋', '✋🏻', '✋🏼', '✋🏽', '✋🏾', '✋🏿'];

export const hasShortcode = (text) => SHORTCODE_TEST.test(String(text || ''));

// Each shortcode to its emoji.
export function shortcodeMap(table) {
  const map = new Map();
  for (const entry of table.emoji) {
    if (!entry[SHORTCODES]) continue;
    for (const code of entry[SHORTCODES].split(' ')) if (!map.has(code)) map.set(code, entry[CHAR]);
  }
  return map;
}

// The text with every known ":shortcode:" drawn as its emoji; unknown ones stay.
export function replaceShortcodes(text, map) {
  return String(text).replace(SHORTCODE_RE, (whole, code) => map.get(code) || whole);
}

// How well an entry answers a lower-case query: lower is better, -1 none.
// A shortcode or name that is the query, then one that starts with it, then
// a keyword that is it, a word of the name or a keyword that starts with it,
// then the name containing it.
function rank(entry, query) {
  const codes = entry[SHORTCODES] ? entry[SHORTCODES].split(' ') : [];
  const name = entry[NAME].toLowerCase();
  const keywords = entry[KEYWORDS] ? entry[KEYWORDS].split(' ') : [];
  if (codes.includes(query) || name === query) return 0;
  if (codes.some((c) => c.startsWith(query)) || name.startsWith(query)) return 1;
  if (keywords.includes(query)) return 2;
  if (name.split(/[\s:,-]+/).some((w) => w.startsWith(query)) || keywords.some((k) => k.startsWith(query))) return 3;
  if (name.includes(query)) return 4;
  return -1;
}

// Entries answering the query, best first (among equals the shorter name,
// then the table's order); at most `limit`.
export function searchEmoji(table, query, limit = 200) {
  const needle = String(query || '').trim().toLowerCase().replace(/^:|:$/g, '');
  if (!needle) return [];
  const found = [];
  table.emoji.forEach((entry, order) => {
    const r = rank(entry, needle);
    if (r >= 0) found.push({ entry, r, order });
  });
  found.sort((a, b) => a.r - b.r || a.entry[NAME].length - b.entry[NAME].length || a.order - b.order);
  return found.slice(0, limit).map((f) => f.entry);
}

// The ":" query the caret is in: a ":" that starts a word, then two or more
// shortcode characters up to the caret. Returns { start, query } or null.
export function emojiQuery(before) {
  const m = /(^|[\s(])(:[a-z0-9_+-]{2,40})$/.exec(before);
  if (!m) return null;
  return { start: before.length - m[2].length, query: m[2].slice(1) };
}

// Up to `limit` completions of ":query": entries with a shortcode, best first.
export function completeShortcode(table, query, limit = 6) {
  return searchEmoji(table, query, 400).filter((e) => e[SHORTCODES]).slice(0, limit);
}

// The entry's character in a skin tone (1 to 5), where it has tones.
export function inTone(entry, tone) {
  return tone >= 1 && tone <= 5 && Array.isArray(entry[SKINS]) ? entry[SKINS][tone - 1] : entry[CHAR];
}

// Counts of use by emoji: the `limit` most used, most first, ties by latest use.
export function frequent(counts, limit = 16) {
  return Object.entries(counts || {})
    .filter(([, v]) => v && Number(v.n) > 0)
    .sort((a, b) => b[1].n - a[1].n || b[1].at - a[1].at)
    .slice(0, limit)
    .map(([emoji]) => emoji);
}

// The counts after one more use of `emoji` at time `now`, keeping at most
// `keep` emoji (the least used go).
export function countUse(counts, emoji, now, keep = 64) {
  const next = { ...(counts || {}) };
  const old = next[emoji];
  next[emoji] = { n: (old ? Number(old.n) || 0 : 0) + 1, at: now };
  const kept = frequent(next, keep);
  return Object.fromEntries(kept.map((e) => [e, next[e]]));
}
