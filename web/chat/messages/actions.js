// Actions on a message: reactions, pins, copying and deleting.
import { hooks } from '../core/hooks.js';
import { findMessage } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { confirmAction } from '../ui/confirm.js';
import { replyCount } from '../util/format.js';
import { sameId, toId } from '../util/ids.js';
import { removeMessage } from './list.js';
import { redrawActions, redrawReactions } from './redraw.js';
import { setMessageField } from '../data/messages.js';

export async function toggleReaction(messageId, emoji) {
  const message = findMessage(messageId);
  if (!message || !state.currentUser || !emoji) return;
  const me = state.currentUser.id;
  try {
    const result = await rpc('message.toggle_react', { message_id: message.id, user_id: me, emoji });
    // The live "message.reacted" event may have brought the server's list
    // already: add or remove the user's own reaction only where needed.
    const list = Array.isArray(message.reactions) ? message.reactions.slice() : [];
    const index = list.findIndex((r) => r.emoji === emoji && sameId(r.user_id, me));
    if (result && result.action === 'removed') {
      if (index !== -1) list.splice(index, 1);
    } else if (index === -1) {
      list.push({ emoji, user_id: me });
    }
    setMessageField(message.id, 'reactions', list);
    redrawReactions(message);
  } catch (err) {
    logError('Reaction failed:', err);
  }
}

export const addReaction = (messageId, emoji) => toggleReaction(messageId, emoji);

export async function togglePin(messageId) {
  const message = findMessage(messageId);
  if (!message) return;
  const unpin = !!message.pinned;
  try {
    await rpc(unpin ? 'message.unpin' : 'message.pin', { id: message.id });
    showToast(unpin ? 'Message unpinned' : 'Message pinned');
    setMessageField(message.id, 'pinned', !unpin);
    redrawActions(message);
  } catch {
    showToast('Failed to pin/unpin', 'error');
  }
}

export async function copyMessageText(messageId) {
  const message = findMessage(messageId);
  if (!message) return;
  await copyToClipboard(String(message.content || ''), 'Copied to clipboard');
}

export async function copyToClipboard(text, doneText) {
  if (navigator.clipboard && navigator.clipboard.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      showToast(doneText);
    } catch {
      showToast('Copy failed', 'error');
    }
    return;
  }
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  try { document.execCommand('copy'); showToast(doneText); } catch { showToast('Copy failed', 'error'); }
  area.remove();
}

// The replies that go with a message: those counted in the feed, or those
// shown when its thread is open.
function replyCountOf(message) {
  if (message.thread_id != null) return 0;
  const counted = state.threadCounts[toId(message.id)] || 0;
  const shown = state.threadParent && sameId(state.threadParent.id, message.id) ? state.threadReplies.length : 0;
  return Math.max(counted, shown, Number(message.reply_count) || 0);
}

export async function deleteMessage(messageId) {
  const message = findMessage(messageId);
  if (!message) return;
  const replies = replyCountOf(message);
  const question = replies > 0
    ? 'Its ' + replyCount(replies) + ' will be deleted with it, for everyone.'
    : 'Delete this message?';
  const title = replies > 0 ? 'Delete this message and its ' + replyCount(replies) + '?' : undefined;
  if (!(await confirmAction(question, { title, confirmLabel: 'Delete', danger: true }))) return;
  if (!findMessage(messageId)) return;
  try {
    await rpc('message.delete', { id: message.id });
    removeMessage(message.id);
    if (state.threadParent) hooks.renderThread();
    showToast('Message deleted');
  } catch {
    showToast('Failed to delete', 'error');
  }
}
