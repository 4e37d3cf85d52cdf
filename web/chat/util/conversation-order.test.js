import { test } from 'node:test';
import assert from 'node:assert/strict';
import { sidebarOrder, stepConversation } from './conversation-order.js';

test('sidebar order: channels, then direct messages', () => {
  const channels = [{ id: 1, kind: 'channel' }, { id: 2, kind: 'dm' }, { id: 3 }, { id: 4, kind: 'dm' }];
  assert.deepEqual(sidebarOrder(channels), [1, 3, 2, 4]);
});

test('stepping through conversations wraps and skips the ineligible', () => {
  const ids = [1, 3, 2, 4];
  const unread = new Set([2, 1]);
  for (const [current, step, onlyUnread, expected, why] of [
    [3, 1, false, 2, 'next'],
    [3, -1, false, 1, 'previous'],
    [4, 1, false, 1, 'wraps forwards'],
    [1, -1, false, 4, 'wraps backwards'],
    [3, 1, true, 2, 'next unread'],
    [2, 1, true, 1, 'next unread wraps'],
    [1, -1, true, 2, 'previous unread wraps'],
    [2, 1, 'none', null, 'no unread anywhere else'],
    [99, 1, false, 1, 'nothing open: the first'],
    [99, -1, false, 4, 'nothing open: the last'],
  ]) {
    const eligible = onlyUnread === 'none' ? () => false : onlyUnread ? (id) => unread.has(id) : undefined;
    assert.equal(stepConversation(ids, current, step, eligible), expected, why);
  }
  assert.equal(stepConversation([5], 5, 1), null, 'a single conversation');
  assert.equal(stepConversation([], 5, 1), null, 'none at all');
});
