// Debounced saving of one document. A change is saved `delayMs` after the
// last edit; one save runs at a time; an edit made while a save runs is
// saved after it; a failed save keeps the changes pending until the next
// edit or `flush`. The state goes to `onState`: "pending", "saving",
// "saved" or "failed" (with the error). While paused (someone else's save
// waits for the person's choice) edits are kept but not saved.
export function createAutosave({ save, delayMs, onState, setTimer = setTimeout, clearTimer = clearTimeout }) {
  let timer = null;
  let dirty = false;
  let saving = false;
  let stopped = false;
  let paused = false;

  function schedule() {
    if (timer !== null) clearTimer(timer);
    timer = null;
    if (paused) return;
    timer = setTimer(run, delayMs);
  }

  async function run() {
    timer = null;
    // A save in flight reschedules itself when it ends.
    if (stopped || saving || !dirty || paused) return;
    dirty = false;
    saving = true;
    onState('saving');
    try {
      await save();
      saving = false;
      if (stopped) return;
      if (dirty && !paused) { onState('pending'); schedule(); } else if (!dirty) onState('saved');
    } catch (error) {
      saving = false;
      dirty = true;
      if (!stopped) onState('failed', error);
    }
  }

  return {
    changed() {
      if (stopped) return;
      dirty = true;
      onState('pending');
      schedule();
    },
    // Saves now what is pending (Ctrl+S, a retry).
    flush() {
      if (timer !== null) { clearTimer(timer); timer = null; }
      return run();
    },
    // Drops what is pending and saves nothing more (the document is gone).
    stop() {
      stopped = true;
      if (timer !== null) { clearTimer(timer); timer = null; }
    },
    // Holds saving until resume(); what is pending stays pending.
    pause() {
      paused = true;
      if (timer !== null) { clearTimer(timer); timer = null; }
    },
    resume() {
      paused = false;
      if (dirty && !stopped) { onState('pending'); schedule(); }
    },
    // What is pending is given up (the person kept the other version).
    discard() {
      dirty = false;
      if (timer !== null) { clearTimer(timer); timer = null; }
      if (!saving) onState('saved');
    },
    get busy() { return dirty || saving; },
    get saving() { return saving; },
    get pending() { return dirty; },
  };
}
