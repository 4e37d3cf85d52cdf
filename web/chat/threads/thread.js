// The thread panel: a main-feed message with its replies and its own composer.
import { renderPendingAttachments } from '../composer/attachments.js';
import { composerFor, resetInputHeight, updateSendButton } from '../composer/composer.js';
import { saveDraft, showDraft } from '../composer/drafts.js';
import { queueMessage } from '../composer/outbox.js';
import { renderThreadOutbox } from '../composer/outbox-view.js';
import { clearUploadStatus, waitForUploads } from '../composer/upload-wait.js';
import { closeMentionPopup, handleMentionKey } from '../composer/mentions.js';
import { askBeforeBroadcast } from '../composer/broadcast-check.js';
import { threadDraftKey } from '../core/drafts-store.js';
import { findIn, userName } from '../core/lookups.js';
import { renderMarkdown } from '../markdown/render.js';
import { actionsHtml, attachmentsHtml, messageTextHtml, reactionsHtml } from '../messages/html.js';
import { afterInsert, threadMessageEl } from '../messages/elements.js';
import { toggleMore } from '../messages/redraw.js';
import { writeRoute } from '../core/address-bar.js';
import { rpc } from '../core/rpc.js';
import { setThread, state } from '../state.js';
import { addThreadReply as addToThread, setThreadReplies } from '../data/messages.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, logError } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime, needsTruncation, replyCount } from '../util/format.js';
import { sameId, toId } from '../util/ids.js';

function threadMessageHtml(message, isParent) {
  const id = toId(message.id);
  const name = userName(message.user_id);
  const text = renderMarkdown(message.content);
  let body;
  if (isParent) {
    body = needsTruncation(message.content)
      ? '<div class="message-text-wrap truncated"><div class="message-text markdown-body" dir="auto">' + text + '</div></div>' +
        '<button type="button" class="show-more-btn" data-action="toggle-parent">Show more</button>'
      : '<div class="message-text markdown-body" dir="auto">' + text + '</div>';
  } else {
    body = messageTextHtml(message);
  }
  let out = '<div class="message thread-message' + (isParent ? ' thread-parent' : '') + '" id="' +
    (isParent ? 'thread-parent-' : 'thread-msg-') + id + '" data-msg-id="' + id + '"' + (isParent ? '' : ' tabindex="0"') + '>' +
    '<div class="message-gutter" data-action="profile">' + avatarHtml(name, '', message.user_id) + '</div>' +
    '<div class="message-body"><div class="message-header"><span class="message-author" data-action="profile">' + escapeHtml(name) +
    '</span><span class="message-time">' + escapeHtml(formatTime(message.created_at)) + '</span>' +
    (message.edited ? '<span class="message-edited">(edited)</span>' : '') + '</div>' +
    '<div class="message-content">' + body + '</div>';
  if (!isParent) {
    out += attachmentsHtml(message) + '<div class="message-reactions">' + reactionsHtml(message) + '</div>' +
      '</div><div class="message-actions">' + actionsHtml(message, true) + '</div></div>';
  } else {
    out += '</div></div>';
  }
  return out;
}

export function renderThread() {
  const box = $('thread-messages');
  const parent = state.threadParent;
  if (!box || !parent) return;
  const n = state.threadReplies.length;
  let html = threadMessageHtml(parent, true);
  if (n > 0) {
    html += '<div class="thread-divider"><span>' + replyCount(n) + '</span></div>';
    html += state.threadReplies.map((m) => { return threadMessageHtml(m, false); }).join('');
  }
  box.innerHTML = html;
  renderThreadOutbox();
  afterInsert(box);
  box.scrollTop = 0;
}

export function redrawThreadMessageText(message) {
  const el = threadMessageEl(message.id) ||
    (state.threadParent && sameId(state.threadParent.id, message.id) ? document.getElementById('thread-parent-' + toId(message.id)) : null);
  if (!el) return;
  const content = el.querySelector('.message-content');
  if (!content) return;
  const tpl = document.createElement('template');
  tpl.innerHTML = threadMessageHtml(message, el.classList.contains('thread-parent'));
  const fresh = tpl.content.querySelector('.message-content');
  if (fresh) {
    content.replaceWith(fresh);
    afterInsert(fresh);
  }
}

// The gate for thread replies: no id, or an id already shown, is ignored.
export function addThreadReply(message) {
  if (!addToThread(message)) return false;
  renderThread();
  return true;
}

// Opens the thread of a main-feed message. The previous thread's pending
// attachments are not carried over; its unsent reply is kept for it.
export function openThread(messageId) {
  const parent = findIn(state.messages, messageId);
  if (!parent) return Promise.resolve();
  if (state.threadParent && sameId(state.threadParent.id, parent.id)) return reloadThreadReplies();
  switchDraft(parent);
  discardPending(setThread(parent));
  renderPendingAttachments('thread');
  updateSendButton('thread');
  if (state.currentWorkspace && state.currentChannel) {
    writeRoute([state.currentWorkspace.id, state.currentChannel.id, 'thread', parent.id]);
  }
  const app = $('app');
  if (app) app.classList.add('thread-open');
  const panel = $('thread-panel');
  if (panel) panel.hidden = false;
  renderThread();
  // In a narrow window the panel covers the channel: focus comes along.
  if (coversChannel()) {
    const back = panel && panel.querySelector('.thread-back');
    if (back) back.focus();
  }
  return reloadThreadReplies();
}

// Whether the open thread panel hides the channel (a narrow window).
function coversChannel() {
  const main = $('main-panel');
  return !!main && getComputedStyle(main).visibility === 'hidden';
}

export async function reloadThreadReplies() {
  const parent = state.threadParent;
  if (!parent) return;
  let replies = [];
  try {
    replies = await rpc('thread.replies', { thread_id: parent.id });
  } catch (err) {
    logError('thread.replies failed:', err);
  }
  if (state.threadParent !== parent || !setThreadReplies(parent.id, replies)) return;
  renderThread();
}

export function closeThread(options) {
  const parentId = state.threadParent ? state.threadParent.id : null;
  const covered = parentId != null && coversChannel();
  switchDraft(null);
  closeMentionPopup();
  discardPending(setThread(null));
  if (!(options && options.keepRoute) && state.currentWorkspace && state.currentChannel) {
    writeRoute([state.currentWorkspace.id, state.currentChannel.id]);
  }
  const app = $('app');
  if (app) app.classList.remove('thread-open');
  const panel = $('thread-panel');
  if (panel) panel.hidden = true;
  const box = $('thread-messages');
  if (box) box.innerHTML = '';
  renderPendingAttachments('thread');
  // Back from a thread that covered the channel: to the message it belongs to.
  if (covered) {
    const parentEl = document.getElementById('msg-' + toId(parentId));
    if (parentEl) parentEl.focus({ preventScroll: true });
  }
}

// The thread composer shows the open thread's draft.
function switchDraft(next) {
  showDraft('thread', next ? threadDraftKey(next.id) : null);
}

// Attachments uploaded for a thread that is no longer open are deleted on
// the server; a failure is only logged (the server cleans them up later).
function discardPending(attachments) {
  attachments.forEach((a) => {
    rpc('attachment.delete', { id: a.id }).catch((err) => { logError('attachment.delete failed:', err); });
  });
}

const threadPlace = () => (state.threadParent ? 't' + state.threadParent.id : null);

// The reply goes through the outbox, like a message of the main feed.
export function sendThreadReply() {
  const c = composerFor('thread');
  const input = c.input;
  const parent = state.threadParent;
  const me = state.currentUser;
  if (!input || !parent || !me || !state.currentChannel || state.currentChannel.archived_at) return;
  const text = input.value.trim();
  if (waitForUploads('thread', 't' + parent.id, threadPlace, sendThreadReply)) return;
  if (!text && state.threadPendingAttachments.length === 0) return;
  if (askBeforeBroadcast('t' + parent.id, text, state.currentChannel, sendThreadReply)) return;
  clearUploadStatus('thread');
  const attachments = state.threadPendingAttachments.slice();
  input.value = '';
  closeMentionPopup();
  saveDraft('thread');
  resetInputHeight(input);
  if (c.button) c.button.disabled = true;
  state.threadPendingAttachments = [];
  renderPendingAttachments('thread');
  queueMessage({ channelId: parent.channel_id, threadId: parent.id, content: text, attachments: attachments });
}

export function handleThreadKey(e) {
  if (handleMentionKey(e)) return;
  if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
    e.preventDefault();
    sendThreadReply();
    return;
  }
  setTimeout(() => { updateSendButton('thread'); }, 0);
}

export function toggleThreadParent() {
  const el = state.threadParent ? document.getElementById('thread-parent-' + toId(state.threadParent.id)) : null;
  if (el) toggleMore(el);
}
