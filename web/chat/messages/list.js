// The main feed: loading a channel's messages, drawing them in full, and the
// one gate through which single messages are added or removed.
import { hooks } from '../core/hooks.js';
import { findIn } from '../core/lookups.js';
import { placeMarkdown } from '../../shared/markdown.js';
import { renderMarkdownBatch } from '../markdown/render.js';
import { rpc } from '../core/rpc.js';
import { isOpenChannel, state } from '../state.js';
import { logError } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';
import { afterInsert, messageEl, messageListEl, messagesContainer, threadMessageEl } from './elements.js';
import { appendToBlocks, groupInBlocks, removeFromBlocks } from './blocks.js';
import { isHuddleAnchor, messageHtml } from './html.js';
import { updateScrollButton } from './scroll.js';

export const MESSAGE_LIMIT = 100;
// A channel opens on its newest messages: these are highlighted as they are
// drawn, older ones when they come near the view or in idle time.
const HIGHLIGHT_AT_ONCE = 20;

export async function loadMessages() {
  const channel = state.currentChannel;
  if (!channel) return;
  // The messages and their reply counts are independent: both go out at once.
  const messages = rpc('message.list', { channel_id: channel.id, limit: MESSAGE_LIMIT })
    .catch((err) => { logError('message.list failed:', err); return []; });
  const threads = rpc('thread.list', { channel_id: channel.id })
    .catch((err) => { logError('thread.list failed:', err); return []; });
  const results = await Promise.all([messages, threads]);
  if (!isOpenChannel(channel)) return;
  state.messages = Array.isArray(results[0]) ? results[0] : [];
  state.threadCounts = {};
  (Array.isArray(results[1]) ? results[1] : []).forEach((t) => {
    const id = toId(t.message_id != null ? t.message_id : t.id);
    if (!Number.isNaN(id)) state.threadCounts[id] = Number(t.reply_count) || 0;
  });
  renderMessages();
}

export function renderMessages() {
  const container = messagesContainer();
  if (!container) return;
  const old = messageListEl();
  if (old) old.remove();
  const wrapper = document.createElement('div');
  wrapper.id = 'messages-list';
  wrapper.className = 'messages-list';
  const channel = state.currentChannel;
  if (state.messages.length === 0) {
    wrapper.innerHTML = '<div class="empty-channel"><i class="bi bi-chat-dots" aria-hidden="true"></i>' +
      '<p class="empty-channel-title">This is the beginning of #' + escapeHtml(channel ? channel.name : '') + '</p>' +
      '<p>Send a message to start the conversation.</p></div>';
    wrapper.classList.add('empty');
  } else {
    drawList(wrapper, state.messages);
  }
  groupInBlocks(wrapper);
  container.appendChild(wrapper);
  container.scrollTop = 0;
  updateScrollButton();
  afterInsert(wrapper);
}

// Every message of the list into `wrapper`. The texts are rendered and
// sanitised in one pass (markdown/batch.js) and moved into the empty text
// elements that the messages' markup leaves for them, one per message that is
// not a huddle card, in order; were they ever to differ in number, the list
// is drawn with each text rendered on its own.
function drawList(wrapper, messages) {
  const deferBefore = messages.length - HIGHLIGHT_AT_ONCE;
  const markup = (textLater) => {
    return messages.map((message, i) => {
      return messageHtml(message, messages[i - 1], { deferHighlight: i < deferBefore, textLater: textLater });
    }).join('');
  };
  wrapper.innerHTML = markup(true);
  const slots = wrapper.querySelectorAll('.message-text');
  const texts = [];
  messages.forEach((message, i) => {
    if (!isHuddleAnchor(message)) texts.push({ text: message.content, options: { deferHighlight: i < deferBefore } });
  });
  if (slots.length !== texts.length) {
    logError('message list: ' + slots.length + ' text elements for ' + texts.length + ' texts');
    wrapper.innerHTML = markup(false);
    return;
  }
  renderMarkdownBatch(texts).forEach((rendered, i) => { placeMarkdown(slots[i], rendered); });
}

// The gate every path into the main feed goes through: a message without an
// id, or one already present, is ignored. Returns true when it was added.
export function addMessage(message) {
  if (!message || message.id == null || Number.isNaN(toId(message.id))) return false;
  if (findIn(state.messages, message.id)) return false;
  const previous = state.messages[state.messages.length - 1];
  state.messages.push(message);
  const container = messagesContainer();
  if (!container) return true;
  let wrapper = messageListEl();
  if (!wrapper || wrapper.classList.contains('empty')) {
    if (wrapper) wrapper.remove();
    wrapper = document.createElement('div');
    wrapper.id = 'messages-list';
    wrapper.className = 'messages-list';
    container.appendChild(wrapper);
  }
  const tpl = document.createElement('template');
  tpl.innerHTML = messageHtml(message, previous);
  const nodes = Array.prototype.slice.call(tpl.content.childNodes);
  appendToBlocks(wrapper, tpl.content);
  nodes.forEach((n) => { if (n.nodeType === 1) afterInsert(n); });
  return true;
}

export function removeMessage(id) {
  const before = state.messages.length;
  state.messages = state.messages.filter((m) => { return !sameId(m.id, id); });
  state.threadReplies = state.threadReplies.filter((m) => { return !sameId(m.id, id); });
  const el = messageEl(id);
  if (el) removeFromBlocks(el);
  const tel = threadMessageEl(id);
  if (tel) tel.remove();
  if (before > 0 && state.messages.length === 0 && state.currentChannel) renderMessages();
  if (state.threadParent && sameId(state.threadParent.id, id)) hooks.closeThread();
}
