import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ANNOUNCE_MAX, arrivalText, nextAnnouncement } from './announcements.js';

test('one arrival reads "<author>: <text>", at most 200 characters', () => {
  assert.equal(arrivalText('bob', 'hello\n  there'), 'bob: hello there');
  const long = arrivalText('bob', 'x'.repeat(500));
  assert.equal(long.length, ANNOUNCE_MAX);
  assert.ok(long.startsWith('bob: xxx') && long.endsWith('…'));
});

test('arrivals within 2 s of each other merge', () => {
  const at = (place, author, text) => ({ place, author, text });
  let burst = null;
  const said = [];
  for (const [now, arrival] of [
    [0, at('#dev', 'bob', 'one')],
    [1500, at('#dev', 'carol', 'two')],
    [3000, at('#dev', 'bob', 'three')],
    [6000, at('#dev', 'bob', 'four')],
    [6100, at('#ops', 'bob', 'five')],
  ]) {
    const next = nextAnnouncement(burst, arrival, now);
    burst = next.burst;
    said.push(next.text);
  }
  assert.deepEqual(said, ['bob: one', '2 new messages in #dev', '3 new messages in #dev', 'bob: four', 'bob: five']);
});
