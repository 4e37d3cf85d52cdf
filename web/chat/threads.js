import { renderPendingAttachments } from './composer/attachments.js';
import { composerFor, resetInputHeight, updateSendButton } from './composer/composer.js';
import { findIn, userName } from './lookups.js';
import { renderMarkdown } from './markdown/render.js';
import { actionsHtml, attachmentsHtml, messageTextHtml, reactionsHtml } from './messages/html.js';
import { afterInsert, threadMessageEl } from './messages/list.js';
import { toggleMore } from './messages/redraw.js';
import { writeRoute } from './routes.js';
import { rpc } from './rpc.js';
import { setThread, state } from './state.js';
import { avatarHtml } from './ui/avatar.js';
import { $, logError } from './ui/dom.js';
import { showToast } from './ui/toast.js';
import { esc } from './util/escape.js';
import { formatTime, needsTruncation } from './util/format.js';
import { sameId, toId } from './util/ids.js';

function threadMessageHtml(message, isParent) {
  var id = toId(message.id);
  var name = userName(message.user_id);
  var text = renderMarkdown(message.content);
  var body;
  if (isParent) {
    body = needsTruncation(message.content)
      ? '<div class="message-text-wrap truncated"><div class="message-text markdown-body">' + text + '</div></div>' +
        '<button type="button" class="show-more-btn" data-action="toggle-parent">Show more</button>'
      : '<div class="message-text markdown-body">' + text + '</div>';
  } else {
    body = messageTextHtml(message);
  }
  var out = '<div class="message thread-message' + (isParent ? ' thread-parent' : '') + '" id="' +
    (isParent ? 'thread-parent-' : 'thread-msg-') + id + '" data-msg-id="' + id + '"' + (isParent ? '' : ' tabindex="0"') + '>' +
    '<div class="message-gutter" data-action="profile">' + avatarHtml(name, '', message.user_id) + '</div>' +
    '<div class="message-body"><div class="message-header"><span class="message-author" data-action="profile">' + esc(name) +
    '</span><span class="message-time">' + esc(formatTime(message.created_at)) + '</span>' +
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
  var box = $('thread-messages');
  var parent = state.threadParent;
  if (!box || !parent) return;
  var n = state.threadReplies.length;
  var html = threadMessageHtml(parent, true);
  if (n > 0) {
    html += '<div class="thread-divider"><span>' + n + (n === 1 ? ' reply' : ' replies') + '</span></div>';
    html += state.threadReplies.map(function (m) { return threadMessageHtml(m, false); }).join('');
  }
  box.innerHTML = html;
  afterInsert(box);
  box.scrollTop = 0;
}

export function redrawThreadMessageText(message) {
  var el = threadMessageEl(message.id) ||
    (state.threadParent && sameId(state.threadParent.id, message.id) ? document.getElementById('thread-parent-' + toId(message.id)) : null);
  if (!el) return;
  var content = el.querySelector('.message-content');
  if (!content) return;
  var tpl = document.createElement('template');
  tpl.innerHTML = threadMessageHtml(message, el.classList.contains('thread-parent'));
  var fresh = tpl.content.querySelector('.message-content');
  if (fresh) {
    content.replaceWith(fresh);
    afterInsert(fresh);
  }
}

// The gate for thread replies: no id, or an id already shown, is ignored.
export function addThreadReply(message) {
  if (!message || message.id == null || Number.isNaN(toId(message.id))) return false;
  if (findIn(state.threadReplies, message.id)) return false;
  state.threadReplies.push(message);
  renderThread();
  return true;
}

// Opens the thread of a main-feed message. Whatever the previous thread's
// composer held (its draft and pending attachments) is not carried over.
export function openThread(messageId) {
  var parent = findIn(state.messages, messageId);
  if (!parent) return Promise.resolve();
  if (state.threadParent && !sameId(state.threadParent.id, parent.id)) {
    var input = $('thread-input');
    if (input) input.value = '';
  }
  discardPending(setThread(parent));
  renderPendingAttachments('thread');
  updateSendButton('thread');
  if (state.currentWorkspace && state.currentChannel) {
    writeRoute([state.currentWorkspace.id, state.currentChannel.id, 'thread', parent.id]);
  }
  var app = $('app');
  if (app) app.classList.add('thread-open');
  var panel = $('thread-panel');
  if (panel) panel.hidden = false;
  renderThread();
  return reloadThreadReplies();
}

export function reloadThreadReplies() {
  var parent = state.threadParent;
  if (!parent) return Promise.resolve();
  return rpc('thread.replies', { thread_id: parent.id })
    .catch(function (err) { logError('thread.replies failed:', err); return []; })
    .then(function (replies) {
      if (state.threadParent !== parent) return;
      // Replies that arrived live while the list was loading stay.
      var fetched = Array.isArray(replies) ? replies : [];
      var merged = fetched.slice();
      state.threadReplies.forEach(function (m) { if (!findIn(merged, m.id)) merged.push(m); });
      state.threadReplies = merged;
      renderThread();
    });
}

export function closeThread(options) {
  discardPending(setThread(null));
  if (!(options && options.keepRoute) && state.currentWorkspace && state.currentChannel) {
    writeRoute([state.currentWorkspace.id, state.currentChannel.id]);
  }
  var app = $('app');
  if (app) app.classList.remove('thread-open');
  var panel = $('thread-panel');
  if (panel) panel.hidden = true;
  var box = $('thread-messages');
  if (box) box.innerHTML = '';
  renderPendingAttachments('thread');
  var input = $('thread-input');
  if (input) {
    input.value = '';
    updateSendButton('thread');
  }
}

// Attachments uploaded for a thread that is no longer open are deleted on
// the server; a failure is only logged (the server cleans them up later).
function discardPending(attachments) {
  attachments.forEach(function (a) {
    rpc('attachment.delete', { id: a.id }).catch(function (err) { logError('attachment.delete failed:', err); });
  });
}

export function sendThreadReply() {
  var c = composerFor('thread');
  var input = c.input;
  var parent = state.threadParent;
  var me = state.currentUser;
  if (!input || !parent || !me) return Promise.resolve();
  var text = input.value.trim();
  if (!text && state.threadPendingAttachments.length === 0) return Promise.resolve();
  var params = { channel_id: parent.channel_id, user_id: me.id, content: text, thread_id: parent.id };
  var ids = state.threadPendingAttachments.map(function (a) { return a.id; });
  if (ids.length > 0) params.attachment_ids = ids;
  input.value = '';
  resetInputHeight(input);
  if (c.button) c.button.disabled = true;
  state.threadPendingAttachments = [];
  renderPendingAttachments('thread');
  return rpc('message.send', params).then(function (message) {
    if (state.threadParent === parent) addThreadReply(message);
  }).catch(function (err) {
    logError('Reply failed:', err);
    showToast('Failed to send reply', 'error');
  });
}

export function handleThreadKey(e) {
  if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
    e.preventDefault();
    sendThreadReply();
    return;
  }
  setTimeout(function () { updateSendButton('thread'); }, 0);
}

export function toggleThreadParent() {
  var el = state.threadParent ? document.getElementById('thread-parent-' + toId(state.threadParent.id)) : null;
  if (el) toggleMore(el);
}
