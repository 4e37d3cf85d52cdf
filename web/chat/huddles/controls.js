// Huddle controls: the header button, the huddle bar and the sidebar
// indicator's click. PLACEHOLDERS for the calls themselves (joining,
// leaving, muting, the huddle bar and its poll): without the huddle module
// they answer that the feature is not loaded, as the finished controls will;
// with it they do nothing yet.
import { placeholder } from '../dialogs/placeholders.js';
import { state } from '../state.js';
import { showToast } from '../ui/toast.js';
import { huddleManager } from './manager.js';

function huddleMissing() {
  if (huddleManager()) return false;
  showToast('Huddle feature not loaded', 'error');
  return true;
}

export function toggleHuddle() {
  if (!state.currentChannel || !state.currentUser) return;
  if (!huddleMissing()) placeholder('Huddle');
}

export function joinHuddleFromSidebar() {
  if (!huddleMissing()) placeholder('Huddle');
}

export function huddleLeave() {
  if (!huddleMissing()) placeholder('Huddle');
}

export function huddleToggleMute() {
  if (!huddleMissing()) placeholder('Huddle');
}

export function initHuddleUI() { /* placeholder: no huddle bar or poll yet */ }
