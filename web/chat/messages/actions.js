// Actions on a message: reactions, pins, copying and deleting.
import { hooks } from '../core/hooks.js';
import { findMessage } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { sameId } from '../util/ids.js';
import { removeMessage } from './list.js';
import { redrawActions, redrawReactions } from './redraw.js';

export function toggleReaction(messageId, emoji) {
  const message = findMessage(messageId);
  if (!message || !state.currentUser || !emoji) return Promise.resolve();
  const me = state.currentUser.id;
  return rpc('message.toggle_react', { message_id: message.id, user_id: me, emoji: emoji }).then((result) => {
    // The live "message.reacted" event may have brought the server's list
    // already: add or remove the user's own reaction only where needed.
    const list = Array.isArray(message.reactions) ? message.reactions.slice() : [];
    let index = -1;
    for (let i = 0; i < list.length; i++) {
      if (list[i].emoji === emoji && sameId(list[i].user_id, me)) { index = i; break; }
    }
    if (result && result.action === 'removed') {
      if (index !== -1) list.splice(index, 1);
    } else if (index === -1) {
      list.push({ emoji: emoji, user_id: me });
    }
    message.reactions = list;
    redrawReactions(message);
  }).catch((err) => { logError('Reaction failed:', err); });
}

export function addReaction(messageId, emoji) { return toggleReaction(messageId, emoji); }

export function togglePin(messageId) {
  const message = findMessage(messageId);
  if (!message) return Promise.resolve();
  const unpin = !!message.pinned;
  return rpc(unpin ? 'message.unpin' : 'message.pin', { id: message.id }).then(() => {
    showToast(unpin ? 'Message unpinned' : 'Message pinned');
    message.pinned = !unpin;
    redrawActions(message);
  }).catch(() => { showToast('Failed to pin/unpin', 'error'); });
}

export function copyMessageText(messageId) {
  const message = findMessage(messageId);
  if (!message) return Promise.resolve();
  const text = String(message.content || '');
  const done = function () { showToast('Copied to clipboard'); };
  if (navigator.clipboard && navigator.clipboard.writeText) {
    return navigator.clipboard.writeText(text).then(done).catch(() => { showToast('Copy failed', 'error'); });
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  try { document.execCommand('copy'); done(); } catch (e) { showToast('Copy failed', 'error'); }
  area.remove();
  return Promise.resolve();
}

export function deleteMessage(messageId) {
  const message = findMessage(messageId);
  if (!message) return Promise.resolve();
  if (!window.confirm('Delete this message?')) return Promise.resolve();
  return rpc('message.delete', { id: message.id }).then(() => {
    removeMessage(message.id);
    if (state.threadParent) hooks.renderThread();
    showToast('Message deleted');
  }).catch(() => { showToast('Failed to delete', 'error'); });
}
