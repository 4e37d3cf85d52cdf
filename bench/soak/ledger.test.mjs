// The soak's delivery ledger: which missing events count as lost.
// Run: node --test bench/soak/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DELIVERY_SLACK_MS, Tab, tally } from './ledger.mjs';

const created = (seq, id, channel = 1) => ({ seq, type: 'message.created', message: { id, channel_id: channel } });
const sent = (id, at, channel = 1) => ({ id, channelId: channel, sentAt: at, ackAt: at + 5 });

function tallyOne(tab, messages, restarts = []) {
  return tally(messages, new Map([[1, [tab]]]), restarts);
}

test('a message missing without any signal is lost; one announced by resume.failed is excused', () => {
  const quiet = new Tab({ id: 1 });
  quiet.opened(0, 0);
  quiet.onMessage(created(1, 10), 100);
  quiet.onMessage(created(2, 12), 300);
  const silent = tallyOne(quiet, [sent(10, 90), sent(11, 200), sent(12, 290)], [{ at: 150, upAt: 180 }]);
  assert.deepEqual([silent.delivered, silent.lost, silent.excused, silent.lostNearRestart], [2, 1, 0, 1]);

  const told = new Tab({ id: 1 });
  told.opened(0, 0);
  told.onMessage(created(1, 10), 100);
  told.onMessage({ type: 'resume.failed', reason: 'no_buffer' }, 400);
  assert.equal(told.cursor, 1, 'the cursor is kept after a failed resume: the next reconnect resumes from it');
  told.onMessage(created(7, 12), 500);
  const excused = tallyOne(told, [sent(10, 90), sent(11, 200), sent(12, 290)]);
  assert.deepEqual([excused.delivered, excused.lost, excused.excused], [2, 0, 1]);
  assert.deepEqual(told.reasons, { no_buffer: 1 });
  assert.equal(told.counts.gaps, 0, 'numbers after a failed resume start a new run');
  assert.equal(told.cursor, 7);
});

test('a seq jump excuses what was sent since the last event; repeats and reordering are counted', () => {
  const tab = new Tab({ id: 1 });
  tab.opened(-10000, 0);
  tab.onMessage(created(1, 10), 100);
  tab.onMessage(created(5, 14), 5000);
  tab.onMessage(created(5, 14), 5001);
  tab.onMessage(created(6, 13), 5002);
  assert.deepEqual(tab.counts, { events: 4, repeats: 1, reordered: 1, gaps: 1, gapEvents: 3, told: 0 });
  // Sent long before the last event seen, so it should have come first.
  const early = sent(9, 100 - DELIVERY_SLACK_MS - 100);
  const result = tallyOne(tab, [early, sent(11, 2000), sent(12, 4000)]);
  assert.deepEqual([result.lost, result.excused], [1, 2]);
});

test('a tab is not held to messages sent before it was ready, and resumes from its cursor', () => {
  const tab = new Tab({ id: 1 });
  tab.opened(1000, 500);
  assert.equal(tab.readyAt, 1500);
  assert.equal(tallyOne(tab, [sent(1, 1200)]).expected, 0);
  tab.onMessage(created(7, 2), 2000);
  tab.opened(3000, 500);
  assert.equal(tab.readyAt, 1500, 'a reconnect keeps the first ready time');
  tab.onMessage(created(8, 3), 3100);
  assert.equal(tab.counts.gaps, 0, 'replay continues after the cursor');
});
