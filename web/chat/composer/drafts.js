// Each composer shows the draft of its own conversation: the main composer
// the open channel's, the thread composer the open thread's. Switching puts
// the text aside under the conversation it was typed for.
import { readDraft, writeDraft } from '../core/drafts-store.js';
import { autoGrow, composerFor, resetInputHeight, updateSendButton } from './composer.js';

const shown = { main: null, thread: null };

// The composer `target` now belongs to the conversation `key` (null: none).
export function showDraft(target, key) {
  const c = composerFor(target);
  if (!c.input) return;
  if (shown[target] === key) return;
  if (shown[target]) writeDraft(shown[target], c.input.value);
  shown[target] = key;
  c.input.value = key ? readDraft(key) : '';
  resetInputHeight(c.input);
  if (c.input.value) autoGrow(c.input);
  updateSendButton(target);
}

export function saveDraft(target) {
  const c = composerFor(target);
  if (c.input && shown[target]) writeDraft(shown[target], c.input.value);
}

export function saveDrafts() {
  saveDraft('main');
  saveDraft('thread');
}

// Sign-out: the next user's composers start from their own drafts.
export function forgetShownDrafts() {
  shown.main = null;
  shown.thread = null;
}
