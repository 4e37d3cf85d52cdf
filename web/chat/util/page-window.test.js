import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addNewer, addOlder, aroundWindow, newestWindow } from './page-window.js';

const ids = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => ({ id: from + i }));
const idsOf = (list) => list.map((m) => m.id);

test('a first page says which ends of the channel it reaches', () => {
  assert.deepEqual(newestWindow(ids(1, 10), 10), { messages: ids(1, 10), hasOlder: true, hasNewer: false, olderUnavailable: false });
  assert.equal(newestWindow(ids(1, 9), 10).hasOlder, false, 'a short newest page holds the first message');
  assert.equal(newestWindow(null, 10).messages.length, 0, 'no answer: an empty window');
  for (const [page, anchor, hasOlder, hasNewer, why] of [
    [ids(11, 20), 16, true, true, 'five on each side'],
    [ids(1, 5), 1, false, true, 'around the first message'],
    [ids(11, 17), 16, true, false, 'around one of the newest'],
    [ids(11, 20).filter((m) => m.id !== 16), 16, true, false, 'a deleted anchor: its place still splits the page'],
    [[], 16, false, false, 'an empty channel'],
  ]) {
    const win = aroundWindow(page, String(anchor), 10);
    assert.deepEqual([win.hasOlder, win.hasNewer, !!win.ignored], [hasOlder, hasNewer, false], why);
  }
  // A backend that ignores the anchor answers its newest page: more than the
  // page's share from the anchor on.
  const newest = aroundWindow(ids(31, 40), 16, 10);
  assert.deepEqual([newest.ignored, newest.hasOlder, newest.hasNewer], [true, true, false]);
});

test('older pages go before the window, and its newest fall out past the cap', () => {
  let win = newestWindow(ids(31, 40), 10);
  let step = addOlder(win, ids(21, 30), 10, 25);
  assert.deepEqual(idsOf(step.window.messages), idsOf(ids(21, 40)));
  assert.deepEqual([step.window.hasOlder, step.window.hasNewer, step.dropped.length], [true, false, 0]);
  step = addOlder(step.window, ids(11, 20), 10, 25);
  assert.deepEqual(idsOf(step.window.messages), idsOf(ids(11, 35)), 'capped at 25');
  assert.deepEqual(idsOf(step.dropped), idsOf(ids(36, 40)), 'the newest fall out');
  assert.equal(step.window.hasNewer, true, 'what fell out is newer than the window');
  step = addOlder(step.window, ids(5, 10), 10, 25);
  assert.equal(step.window.hasOlder, false, 'a short page reaches the first message');
  win = step.window;
  step = addOlder(win, [], 10, 25);
  assert.deepEqual([step.window.hasOlder, step.ignored, step.added.length], [false, false, 0], 'an empty page: the beginning');
});

test('a backend that ignores the older anchor is not asked again', () => {
  const win = newestWindow(ids(31, 40), 10);
  const step = addOlder(win, ids(31, 40), 10, 100);
  assert.equal(step.ignored, true);
  assert.deepEqual(idsOf(step.window.messages), idsOf(ids(31, 40)), 'the window is unchanged');
  assert.deepEqual([step.window.hasOlder, step.window.olderUnavailable], [false, true]);
});

test('newer pages go after the window, and its oldest fall out past the cap', () => {
  const win = aroundWindow(ids(11, 20), 16, 10);
  let step = addNewer(win, ids(21, 30), 10, 15);
  assert.deepEqual(idsOf(step.window.messages), idsOf(ids(16, 30)));
  assert.deepEqual(idsOf(step.dropped), idsOf(ids(11, 15)));
  assert.deepEqual([step.window.hasOlder, step.window.hasNewer], [true, true]);
  step = addNewer(step.window, ids(31, 33), 10, 15);
  assert.equal(step.window.hasNewer, false, 'a short page reaches the newest message: the window is at the present');
  const ignored = addNewer(win, ids(15, 24), 10, 15);
  assert.equal(ignored.ignored, true, 'a page with messages already passed: the anchor was ignored');
  assert.equal(ignored.window, win);
});
