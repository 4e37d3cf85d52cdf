import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createAutosave } from './autosave.js';

// A manual clock and a save whose answers the test releases one by one.
function harness() {
  const timers = new Map();
  let next = 1;
  const states = [];
  const pending = [];
  const autosave = createAutosave({
    delayMs: 1000,
    save: () => new Promise((resolve, reject) => pending.push({ resolve, reject })),
    onState: (state, error) => states.push(error ? `${state}: ${error.message}` : state),
    setTimer: (fn) => { const id = next++; timers.set(id, fn); return id; },
    clearTimer: (id) => timers.delete(id),
  });
  const tick = async () => {
    const due = [...timers.values()];
    timers.clear();
    for (const fn of due) fn();
    await new Promise((r) => setImmediate(r));
  };
  const answer = async (ok) => {
    const call = pending.shift();
    if (ok) call.resolve(); else call.reject(new Error('boom'));
    await new Promise((r) => setImmediate(r));
  };
  return { autosave, states, pending, timers, tick, answer };
}

test('a burst of edits is one save after the quiet time', async () => {
  const h = harness();
  h.autosave.changed();
  h.autosave.changed();
  assert.equal(h.timers.size, 1);
  assert.equal(h.pending.length, 0);
  await h.tick();
  assert.equal(h.pending.length, 1);
  assert.equal(h.autosave.busy, true);
  await h.answer(true);
  assert.deepEqual(h.states, ['pending', 'pending', 'saving', 'saved']);
  assert.equal(h.autosave.busy, false);
});

test('an edit during a save is saved after it, never two at once', async () => {
  const h = harness();
  h.autosave.changed();
  await h.tick();
  h.autosave.changed();
  await h.tick();
  assert.equal(h.pending.length, 1, 'no second save while the first runs');
  await h.answer(true);
  assert.equal(h.states.at(-1), 'pending');
  await h.tick();
  assert.equal(h.pending.length, 1);
  await h.answer(true);
  assert.deepEqual(h.states, ['pending', 'saving', 'pending', 'pending', 'saving', 'saved']);
});

test('a failed save keeps the change pending; flush retries at once; stop drops it', async () => {
  const h = harness();
  h.autosave.changed();
  await h.tick();
  await h.answer(false);
  assert.equal(h.states.at(-1), 'failed: boom');
  assert.equal(h.autosave.busy, true);
  assert.equal(h.timers.size, 0, 'no retry loop against a failing backend');
  h.autosave.flush();
  assert.equal(h.pending.length, 1);
  await h.answer(true);
  assert.equal(h.states.at(-1), 'saved');

  h.autosave.changed();
  h.autosave.stop();
  await h.tick();
  h.autosave.changed();
  assert.equal(h.pending.length, 0);
  assert.equal(h.timers.size, 0);
});

test('paused, edits wait unsaved until resume; discard gives them up', async () => {
  const h = harness();
  h.autosave.changed();
  h.autosave.pause();
  await h.tick();
  h.autosave.changed();
  await h.tick();
  h.autosave.flush();
  assert.equal(h.pending.length, 0, 'nothing is saved while paused');
  assert.equal(h.autosave.pending, true);
  h.autosave.resume();
  await h.tick();
  assert.equal(h.pending.length, 1);
  await h.answer(true);
  assert.equal(h.states.at(-1), 'saved');

  // Paused while a save runs: its end schedules nothing more.
  h.autosave.changed();
  await h.tick();
  h.autosave.changed();
  h.autosave.pause();
  await h.answer(true);
  assert.equal(h.timers.size, 0);
  assert.equal(h.autosave.pending, true);
  h.autosave.discard();
  assert.equal(h.autosave.busy, false);
  assert.equal(h.states.at(-1), 'saved');
});
