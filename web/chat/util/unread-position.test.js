import { test } from 'node:test';
import assert from 'node:assert/strict';
import { firstUnreadAfter, unreadDividerTarget } from './unread-position.js';

const ME = 1;
const list = (authors) => authors.map((user, i) => ({ id: 10 + i, user_id: user }));
const own = (m) => m.user_id === ME;

test('the divider sits above the oldest unread message of others', () => {
  for (const [authors, unread, expected, why] of [
    [[2, 3, 2], 0, null, 'nothing unread'],
    [[], 3, null, 'nothing loaded'],
    [[2, 3, 2], 1, 12, 'the newest'],
    [[2, 3, 2], 2, 11, 'two of three'],
    [[2, 1, 3, 1, 2], 2, 12, 'own messages among them do not count'],
    [[2, 1, 3, 1, 2], 3, 10, 'own messages skipped to the third'],
    [[2, 3], 5, 10, 'more unread than loaded: at the top'],
    [[1, 1], 1, 10, 'only own messages loaded: at the top'],
  ]) {
    assert.equal(unreadDividerTarget(list(authors), unread, own), expected, why);
  }
});

test('the first unread after a read marker skips own messages and ignores what was read', () => {
  for (const [authors, marker, expected, why] of [
    [[2, 3, 2], 9, 10, 'nothing read yet'],
    [[2, 3, 2], 10, 11, 'after the marker'],
    [[2, 1, 1, 3], 10, 13, 'own messages after the marker are no unread'],
    [[2, 3], 11, null, 'all read'],
    [[2, 3], null, null, 'no marker known'],
  ]) {
    assert.equal(firstUnreadAfter(list(authors), marker, own), expected, why);
  }
});
