// Sending from the main composer, and its keys.
import { isArchived } from '../channels/channel.js';
import { isOwn } from '../core/lookups.js';
import { editMessage } from '../messages/edit.js';
import { isHuddleAnchor } from '../messages/html.js';
import { goToPresent } from '../messages/history.js';
import { removeUnreadDivider } from '../messages/unread-divider.js';
import { state } from '../state.js';
import { renderPendingAttachments } from './attachments.js';
import { saveDraft } from './drafts.js';
import { queueMessage } from './outbox.js';
import { composerFor, resetInputHeight, updateSendButton } from './composer.js';
import { closeMentionPopup, handleMentionKey } from './mentions.js';
import { noteTyping, stopTyping } from './typing.js';
import { clearUploadStatus, waitForUploads } from './upload-wait.js';
import { askBeforeBroadcast } from './broadcast-check.js';

const mainPlace = () => (state.currentChannel ? 'c' + state.currentChannel.id : null);

// The message goes to the outbox, which shows it at once and keeps it until
// the server has it; the composer is free for the next one.
export function sendMessage() {
  const c = composerFor('main');
  const input = c.input;
  if (!input) return;
  const text = input.value.trim();
  const channel = state.currentChannel;
  const me = state.currentUser;
  if (!channel || !me || isArchived(channel)) return;
  if (waitForUploads('main', 'c' + channel.id, mainPlace, sendMessage)) return;
  if (!text && state.pendingAttachments.length === 0) return;
  if (askBeforeBroadcast('c' + channel.id, text, channel, sendMessage)) return;
  clearUploadStatus('main');
  const attachments = state.pendingAttachments.slice();
  input.value = '';
  saveDraft('main');
  resetInputHeight(input);
  if (c.button) c.button.disabled = true;
  closeMentionPopup();
  state.pendingAttachments = [];
  renderPendingAttachments('main');
  stopTyping();
  queueMessage({ channelId: channel.id, threadId: null, content: text, attachments: attachments });
  removeUnreadDivider();
  // Sent while an older stretch is shown: back to the present, where it lands.
  goToPresent();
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
  if (e.key === 'ArrowUp' && !e.altKey && e.target && e.target.value === '') {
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
