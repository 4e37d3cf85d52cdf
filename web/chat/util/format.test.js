// Display helpers of the chat client: ids, avatar colours,
// initials, byte sizes, ages, dates, badges and the typing line.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sameId, toId } from './ids.js';
import {
  avatarColour, countBadge, formatBytes, formatDate, initials, needsTruncation, parseTime, relativeAge, replyCount,
  typingLine,
} from './format.js';

test('ids from numbers or digit text compare as numbers; anything else is no id', () => {
  for (const [value, id] of [[7, 7], ['7', 7], [' 42 ', 42], ['7a', NaN], ['', NaN], [null, NaN], [Infinity, NaN], [{}, NaN]]) {
    assert.deepEqual(toId(value), id, String(value));
  }
  assert.equal(sameId('3', 3), true);
  assert.equal(sameId(NaN, NaN), false);
  assert.equal(sameId(undefined, undefined), false);
});

test('avatar colours follow the 31-multiplier hash over UTF-16 units', () => {
  // '' hashes to 0; 'a' to 97 (97 mod 15 = 7); 'ab' to 97 * 31 + 98 = 3105 (mod 15 = 0);
  // 'b' to 98 (mod 15 = 8).
  const table = [['', '#e74c3c'], ['a', '#e91e63'], ['ab', '#e74c3c'], ['b', '#00bcd4']];
  for (const [name, colour] of table) assert.equal(avatarColour(name), colour, name);
  // A long name overflows the 32-bit shift and still lands in the palette.
  assert.match(avatarColour('x'.repeat(500)), /^#[0-9a-f]{6}$/);
});

test('initials take the first letters of the first two words', () => {
  for (const [name, expected] of [['alice', 'A'], ['Ada Lovelace', 'AL'], ['  ada   b  c ', 'AB'], ['', '?'], [null, '?'], ['élan vital', 'ÉV']]) {
    assert.equal(initials(name), expected, String(name));
  }
});

test('byte sizes use the largest unit that keeps the number at 1 or more', () => {
  const table = [[0, '0 B'], [undefined, '0 B'], [-5, '0 B'], [1, '1 B'], [1023, '1023 B'], [1024, '1 KB'], [1536, '1.5 KB'],
    [1024 * 1024, '1 MB'], [26214400, '25 MB'], [5 * 1024 ** 3, '5 GB'], [3 * 1024 ** 4, '3072 GB']];
  for (const [n, text] of table) assert.equal(formatBytes(n), text, String(n));
});

test('relative age reads the timestamp as UTC and rounds down', () => {
  const now = Date.parse('2026-01-10T12:00:00Z');
  const table = [['2026-01-10T11:59:30', 'just now'], ['2026-01-10T11:59:00', '1m ago'], ['2026-01-10T11:00:01', '59m ago'],
    ['2026-01-10T11:00:00', '1h ago'], ['2026-01-09T12:00:01', '23h ago'], ['2026-01-08T12:00:00', '2d ago'],
    ['2026-01-10T11:00:00Z', '1h ago'], ['not a time', ''], ['', '']];
  for (const [ts, text] of table) assert.equal(relativeAge(ts, now), text, ts);
});

test('date dividers say Today and Yesterday by the local calendar', () => {
  const now = new Date(2026, 0, 10, 9, 0);
  assert.equal(formatDate(new Date(2026, 0, 10, 0, 5).toISOString(), now), 'Today');
  assert.equal(formatDate(new Date(2026, 0, 9, 23, 55).toISOString(), now), 'Yesterday');
  assert.match(formatDate(new Date(2026, 0, 8, 12).toISOString(), now), /Thursday/);
  assert.equal(parseTime('garbage'), null);
});

test('badges, reply counts, truncation and the typing line', () => {
  assert.deepEqual([99, 100, 1].map(countBadge), ['99', '99+', '1']);
  assert.deepEqual([1, 2].map(replyCount), ['1 reply', '2 replies']);
  const tenLines = Array.from({ length: 10 }, () => 'x'.repeat(59)).join('\n').padEnd(600, 'y');
  assert.equal(needsTruncation(tenLines), false);
  assert.equal(needsTruncation(tenLines + 'z'), true);
  assert.equal(needsTruncation(Array.from({ length: 11 }, () => 'a').join('\n')), true);
  assert.deepEqual([[], ['bob'], ['bob', 'carol']].map(typingLine), ['', 'bob is typing...', 'bob, carol are typing...']);
});
