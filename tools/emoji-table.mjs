#!/usr/bin/env node
// Makes js/emoji-data.js, the chat's table of emoji by name, from the
// emojibase-data package: each emoji's character, English name, keywords,
// group, GitHub-style shortcodes and skin-tone variants, in the package's
// order. The chat loads it when it first needs names (emoji/names.js).
//
// usage: emoji-table.mjs <out.js>
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const DATA = join(ROOT, 'node_modules/emojibase-data/en');
const COMPONENT_GROUP = 2;   // skin tones and hair parts on their own

const read = (file) => JSON.parse(readFileSync(join(DATA, file), 'utf8'));

// The data adds U+FE0F (emoji presentation) after characters that are drawn
// as emoji anyway (👍 as 1F44D FE0F): dropped there, so a reaction picked
// here is the same text as one typed or sent by another client.
const standard = (text) => text.replace(/(\p{Emoji_Presentation})\uFE0F/gu, '$1');

// { groups: [name], emoji: [[char, name, keywords, group, shortcodes, skins]] }
// with keywords and shortcodes as space-separated text and skins the five
// tone variants (light to dark) or 0.
export function emojiTable() {
  const compact = read('compact.json');
  const shortcodes = read('shortcodes/github.json');
  const groups = read('messages.json').groups.map((g) => g.message);
  const codes = (hexcode) => [].concat(shortcodes[hexcode] || []).join(' ');
  const emoji = compact
    .filter((e) => typeof e.group === 'number' && e.group !== COMPONENT_GROUP && e.unicode)
    .sort((a, b) => a.order - b.order)
    .map((e) => {
      const skins = Array.isArray(e.skins) && e.skins.length === 5 ? e.skins.map((s) => standard(s.unicode)) : 0;
      return [standard(e.unicode), e.label, (e.tags || []).join(' '), e.group, codes(e.hexcode), skins];
    });
  return { groups, emoji };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const out = process.argv[2];
  if (!out) {
    console.error('usage: emoji-table.mjs <out.js>');
    process.exit(2);
  }
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, '// Emoji names from emojibase-data (MIT): see the licences shipped beside the build.\n' +
    'window.VornEmojiData=' + JSON.stringify(emojiTable()) + ';\n');
}
