// Emoji by name against the real table made from emojibase-data.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { emojiTable } from '../../../tools/emoji-table.mjs';
import {
  CHAR, completeShortcode, countUse, emojiQuery, frequent, inTone, replaceShortcodes, searchEmoji, shortcodeMap,
} from './emoji-search.js';

const table = emojiTable();
// Compared without the presentation selector (U+FE0F) that some carry.
const plain = (text) => String(text).replace(/\uFE0F/g, '');
const chars = (entries) => entries.map((e) => plain(e[CHAR]));

test('the picker finds emoji by name, keyword and shortcode', () => {
  for (const [query, expected] of [['fire', '🔥'], ['smile', '😄'], ['tada', '🎉'], ['Wave', '👋'], [':thumbsup:', '👍'],
    ['party', '🎉'], ['heart', '❤']]) {
    assert.ok(chars(searchEmoji(table, query)).slice(0, 3).includes(expected), `${query}: ${chars(searchEmoji(table, query)).slice(0, 5)}`);
  }
  assert.equal(chars(searchEmoji(table, 'fire'))[0], '🔥');
  assert.deepEqual(searchEmoji(table, 'zzzqqq'), []);
  assert.deepEqual(searchEmoji(table, '  '), []);
});

test(':shortcodes: become emoji where known, nowhere else', () => {
  const map = shortcodeMap(table);
  const table_ = [[':wave: hi', '👋 hi'], ['ok :fire::tada:', 'ok 🔥🎉'], [':notacode: stays', ':notacode: stays'],
    ['10:30:45', '10:30:45'], [':+1:', '👍'], ['a:b', 'a:b']];
  for (const [text, expected] of table_) assert.equal(plain(replaceShortcodes(text, map)), expected, text);
});

test('":" and two letters at the start of a word ask for completions', () => {
  const cases = [[':fi', { start: 0, query: 'fi' }], ['so :ta', { start: 3, query: 'ta' }], [':f', null], ['10:30', null],
    ['see (:wa', { start: 5, query: 'wa' }], ['a :wave: done', null]];
  for (const [before, expected] of cases) assert.deepEqual(emojiQuery(before), expected, before);
  const completions = completeShortcode(table, 'fir');
  assert.ok(completions.length > 0 && completions.length <= 6);
  assert.equal(completions[0][CHAR], '🔥');
});

test('emoji are written as others send them: U+FE0F only where it changes the drawing', () => {
  const [thumbs] = searchEmoji(table, 'thumbsup');
  assert.equal(thumbs[CHAR], '\u{1F44D}');
  const [heart] = searchEmoji(table, 'red heart');
  assert.equal(heart[CHAR], '\u2764\uFE0F');
});

test('skin tones apply where an emoji has them', () => {
  const [wave] = searchEmoji(table, 'wave');
  assert.equal(inTone(wave, 0), '👋');
  assert.equal(inTone(wave, 5), '👋🏿');
  const [fire] = searchEmoji(table, 'fire');
  assert.equal(inTone(fire, 3), '🔥');
});

test('frequently used: most used first, ties by latest use, a bounded record', () => {
  let counts = {};
  for (const [emoji, at] of [['👍', 1], ['🎉', 2], ['👍', 3], ['🔥', 4]]) counts = countUse(counts, emoji, at);
  assert.deepEqual(frequent(counts), ['👍', '🔥', '🎉']);
  for (let i = 0; i < 100; i++) counts = countUse(counts, String.fromCodePoint(0x1F600 + i), 10 + i, 20);
  assert.equal(Object.keys(counts).length, 20);
  assert.deepEqual(frequent(null), []);
});
