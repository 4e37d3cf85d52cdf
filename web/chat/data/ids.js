// Ids enter the client here: a message, channel or user from an answer or a
// live event has its ids made numbers once, so that the data modules and
// their readers compare them with plain ===.
import { toId } from '../util/ids.js';

const MESSAGE_IDS = ['id', 'channel_id', 'thread_id', 'user_id'];

// `message` with its ids as numbers (the same object, changed in place); an
// id that is absent stays absent, and thread_id null stays null.
export function messageIn(message) {
  if (!message || typeof message !== 'object') return message;
  for (const key of MESSAGE_IDS) {
    if (message[key] != null && typeof message[key] !== 'number') message[key] = toId(message[key]);
  }
  return message;
}

// A list from an answer: its messages with numeric ids, or [] for anything else.
export function messagesIn(list) {
  return Array.isArray(list) ? list.filter((m) => m && typeof m === 'object').map(messageIn) : [];
}

export const validId = (id) => typeof id === 'number' && Number.isFinite(id);
