import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pauseEnd, timeLeft } from './quiet-hours.js';

test('pause choices end at their time', () => {
  const now = new Date(2026, 2, 10, 22, 15).getTime();
  for (const [choice, expected] of [
    ['30m', new Date(2026, 2, 10, 22, 45)], ['1h', new Date(2026, 2, 10, 23, 15)],
    ['2h', new Date(2026, 2, 11, 0, 15)], ['tomorrow', new Date(2026, 2, 11, 9, 0)],
  ]) {
    assert.equal(pauseEnd(choice, now), expected.getTime(), choice);
  }
  // Just after midnight "tomorrow" is still the next calendar day.
  assert.equal(pauseEnd('tomorrow', new Date(2026, 2, 11, 0, 30).getTime()), new Date(2026, 2, 12, 9, 0).getTime());
  assert.equal(pauseEnd('forever', now), null);
});

test('time left, rounded up to the minute', () => {
  for (const [left, expected] of [
    [30 * 60000, '30 min left'], [59 * 60000 + 1, '1 h left'], [65 * 60000, '1 h 5 min left'],
    [1, '1 min left'], [0, null], [-5, null],
  ]) {
    assert.equal(timeLeft(1000000 + left, 1000000), expected, String(left));
  }
});
