// Sending from the main composer, and its keys.
import { isOwn } from '../core/lookups.js';
import { editMessage } from '../messages/edit.js';
import { isHuddleAnchor } from '../messages/html.js';
import { addMessage } from '../messages/list.js';
import { scrollToBottom } from '../messages/scroll.js';
import { rpc } from '../core/rpc.js';
import { isOpenChannel, state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { markRead } from '../sidebar/unread.js';
import { renderPendingAttachments } from './attachments.js';
import { composerFor, resetInputHeight, updateSendButton } from './composer.js';
import { closeMentionPopup, handleMentionKey } from './mentions.js';
import { noteTyping, stopTyping } from './typing.js';

export async function sendMessage() {
  const c = composerFor('main');
  const input = c.input;
  if (!input) return;
  const text = input.value.trim();
  const channel = state.currentChannel;
  const me = state.currentUser;
  if ((!text && state.pendingAttachments.length === 0) || !channel || !me) return;
  const attachmentIds = state.pendingAttachments.map((a) => { return a.id; });
  input.value = '';
  resetInputHeight(input);
  if (c.button) c.button.disabled = true;
  closeMentionPopup();
  const params = { channel_id: channel.id, user_id: me.id, content: text };
  if (attachmentIds.length > 0) params.attachment_ids = attachmentIds;
  state.pendingAttachments = [];
  renderPendingAttachments('main');
  stopTyping();
  try {
    const message = await rpc('message.send', params);
    if (isOpenChannel(channel)) addMessage(message);
    scrollToBottom();
    if (message) markRead(message);
  } catch (err) {
    logError('message.send failed:', err);
    showToast('Failed to send message', 'error');
  }
}

// Keys of the main composer: the mention list's first, then Enter sends and
// ArrowUp in an empty composer edits the user's newest message.
export function handleInputKey(e) {
  if (handleMentionKey(e)) return;
  if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
    e.preventDefault();
    sendMessage();
    return;
  }
  if (e.key === 'ArrowUp' && e.target && e.target.value === '') {
    for (let i = state.messages.length - 1; i >= 0; i--) {
      if (isOwn(state.messages[i]) && !isHuddleAnchor(state.messages[i])) {
        e.preventDefault();
        editMessage(state.messages[i].id);
        return;
      }
    }
    return;
  }
  noteTyping();
  setTimeout(() => { updateSendButton('main'); }, 0);
}
