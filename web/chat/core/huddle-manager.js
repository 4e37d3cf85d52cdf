// The huddle module (`js/huddle.js`, global `HuddleManager`) is optional:
// the page works without it and the huddle controls say so.
import { state } from '../state.js';
import { sameId, toId } from '../util/ids.js';

export function huddleManager() {
  return typeof window.HuddleManager !== 'undefined' && window.HuddleManager ? window.HuddleManager : null;
}

// Whether the user is in the huddle of this channel right now.
export function inHuddleOf(channelId) {
  const manager = huddleManager();
  if (!manager || typeof manager.getState !== 'function') return false;
  try {
    const call = manager.getState();
    return !!(call && call.active && call.room && sameId(call.room.channel_id, channelId));
  } catch (e) {
    return false;
  }
}

// Whether a huddle anchor message is its channel's active huddle.
export function isActiveAnchor(message) {
  const huddle = state.activeHuddles[toId(message.channel_id)];
  return !!(huddle && sameId(huddle.thread_message_id, message.id));
}
