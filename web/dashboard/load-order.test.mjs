// Run: node --test web/dashboard/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createLoadOrder } from './load-order.js';

test('answers of overlapping loads: drawn unless a later answer is already on screen', () => {
  // [loads asked, answers in the order they arrive, the answers drawn]
  const cases = [
    [2, [1, 2], [1, 2]],
    [2, [2, 1], [2]],
    // A refresh asked before a save, the save's reload, then another refresh:
    // the reload is drawn even though a later load is still out, and the
    // refresh from before the save never overwrites it.
    [3, [2, 1, 3], [2, 3]],
    // The later loads fail (never answer): the reload still shows.
    [3, [2], [2]],
    [4, [4, 3, 2, 1], [4]],
  ];
  for (const [asked, arrivals, expected] of cases) {
    const order = createLoadOrder();
    const tickets = Array.from({ length: asked }, () => order.next());
    assert.deepEqual(tickets, Array.from({ length: asked }, (_, i) => i + 1));
    assert.deepEqual(arrivals.filter((ticket) => order.take(ticket)), expected, arrivals.join());
  }
});
