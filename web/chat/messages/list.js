// The main feed: loading a channel's messages, drawing them in full, and the
// one gate through which single messages are added or removed.
import { hooks } from '../core/hooks.js';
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
import { atPresent, setFeedEdges, setWindowMessages } from './feed-window.js';
import { newestWindow } from '../util/page-window.js';
import { addToFeed, removeMessage as forgetMessage, setReplyCounts } from '../data/messages.js';

export const MESSAGE_LIMIT = 100;
// A channel opens on its newest messages: these are highlighted as they are
// drawn, older ones when they come near the view or in idle time.
const HIGHLIGHT_AT_ONCE = 20;

// A channel's newest messages and their reply counts, independent of each
// other: both go out at once.
const channelPage = (channelId) => ({
  messages: rpc('message.list', { channel_id: channelId, limit: MESSAGE_LIMIT }),
  threads: rpc('thread.list', { channel_id: channelId }),
});

// The page of the channel the address names, asked for at start-up before
// the workspace and its channels are known, so that the first drawing does
// not wait for those round trips. Taken by the first load of that channel;
// a failed early answer is asked again there.
let early = null;

export function askForChannelEarly(channelId) {
  const id = toId(channelId);
  if (Number.isNaN(id)) return;
  const page = channelPage(id);
  page.messages.catch(() => { /* asked again when taken */ });
  page.threads.catch(() => { /* asked again when taken */ });
  early = { id, page, at: performance.now() };
}

// An early page that waited longer than this (a user picker shown first) is
// asked again.
const EARLY_PAGE_MAX_AGE_MS = 10000;

function takeChannelPage(channelId) {
  const taken = early;
  early = null;
  if (!taken || !sameId(taken.id, channelId) || performance.now() - taken.at > EARLY_PAGE_MAX_AGE_MS) {
    return { ...channelPage(channelId), early: false };
  }
  return {
    messages: taken.page.messages.catch(() => rpc('message.list', { channel_id: channelId, limit: MESSAGE_LIMIT })),
    threads: taken.page.threads.catch(() => rpc('thread.list', { channel_id: channelId })),
    early: true,
  };
}

// An early page may have been answered before the live socket opened: what
// was posted in between is asked for once it is open (a socket that closes
// first catches up on its reconnect).
function fillEarlyGap(channel) {
  const ws = state.ws;
  if (!ws || ws.readyState > WebSocket.OPEN) return;
  const ask = async () => {
    if (!isOpenChannel(channel) || state.messages.length === 0) return;
    const newest = state.messages[state.messages.length - 1];
    try {
      const missed = await rpc('message.list', { channel_id: channel.id, since_id: newest.id, limit: MESSAGE_LIMIT });
      if (isOpenChannel(channel) && Array.isArray(missed)) missed.forEach((m) => { addMessage(m); });
    } catch (err) {
      logError('message.list failed:', err);
    }
  };
  if (ws.readyState === WebSocket.OPEN) ask();
  else ws.addEventListener('open', ask, { once: true });
}

// The open channel's messages could not be had (offline, backend away): the
// list says so rather than calling the channel empty, and the next catch-up
// loads them.
let unavailable = null;          // the channel id, or null
const NOT_LOADED = Symbol('not loaded');

export const UNAVAILABLE_TITLE = 'Messages can\u2019t be loaded right now';
export const UNAVAILABLE_TEXT = 'They will appear here once the connection is back.';
export const EARLIER_TEXT = 'Showing the messages from earlier: newer ones can\u2019t be loaded right now.';

// The messages each channel showed last in this page (the open one's list
// itself, which live arrivals extend), for a channel opened while they cannot
// be loaded; a few channels only.
const KEPT_CHANNELS = 10;
const earlier = new Map();

function keepShown(channelId, messages) {
  earlier.delete(String(channelId));
  earlier.set(String(channelId), messages);
  while (earlier.size > KEPT_CHANNELS) earlier.delete(earlier.keys().next().value);
}

export const messagesUnavailable = () => unavailable != null && isOpenChannel(unavailable);

export async function loadMessages() {
  const channel = state.currentChannel;
  if (!channel) return;
  const page = takeChannelPage(channel.id);
  const messages = page.messages.catch((err) => { logError('message.list failed:', err); return NOT_LOADED; });
  const threads = page.threads.catch((err) => { logError('thread.list failed:', err); return []; });
  const results = await Promise.all([messages, threads]);
  if (!isOpenChannel(channel)) return;
  unavailable = results[0] === NOT_LOADED ? channel.id : null;
  const loaded = Array.isArray(results[0]) ? results[0] : (earlier.get(String(channel.id)) || []).slice();
  const win = newestWindow(loaded, MESSAGE_LIMIT);
  setWindowMessages(win.messages);
  setFeedEdges(win);
  keepShown(channel.id, state.messages);
  setReplyCounts(results[1]);
  renderMessages();
  if (page.early) fillEarlyGap(channel);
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
  if (state.messages.length === 0 && messagesUnavailable()) {
    wrapper.innerHTML = '<div class="empty-channel unavailable" role="status"><i class="bi bi-cloud-slash" aria-hidden="true"></i>' +
      '<p class="empty-channel-title">' + UNAVAILABLE_TITLE + '</p><p>' + UNAVAILABLE_TEXT + '</p></div>';
    wrapper.classList.add('empty');
  } else if (state.messages.length === 0) {
    wrapper.innerHTML = '<div class="empty-channel"><i class="bi bi-chat-dots" aria-hidden="true"></i>' +
      '<p class="empty-channel-title">This is the beginning of #' + escapeHtml(channel ? channel.name : '') + '</p>' +
      '<p>Send a message to start the conversation.</p></div>';
    wrapper.classList.add('empty');
  } else {
    drawList(wrapper, state.messages);
    if (messagesUnavailable()) {
      wrapper.insertAdjacentHTML('afterbegin', '<div class="messages-earlier" role="status"><i class="bi bi-cloud-slash" aria-hidden="true"></i> ' +
        EARLIER_TEXT + '</div>');
    }
  }
  groupInBlocks(wrapper);
  container.appendChild(wrapper);
  container.scrollTop = 0;
  updateScrollButton();
  afterInsert(wrapper);
  hooks.feedDrawn();
}

// Every message of the list into `wrapper`. The texts are rendered and
// sanitised in one pass (markdown/batch.js) and moved into the empty text
// elements that the messages' markup leaves for them, one per message that is
// not a huddle card, in order; were they ever to differ in number, the list
// is drawn with each text rendered on its own.
function drawList(wrapper, messages, highlightAtOnce = HIGHLIGHT_AT_ONCE) {
  const deferBefore = messages.length - highlightAtOnce;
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
// While an older stretch of the channel is shown (a message opened in its
// context), messages newer than it wait for the way back to the present.
export function addMessage(message) {
  if (!atPresent()) return false;
  return appendMessage(message);
}

function appendMessage(message) {
  const previous = state.messages[state.messages.length - 1];
  if (!addToFeed(message)) return false;
  drawAdded(message, previous);
  return true;
}

// Draws `message`, just added to the feed after `previous`, at the newest end.
export function drawAdded(message, previous) {
  const container = messagesContainer();
  if (!container) return;
  let wrapper = messageListEl();
  if (!wrapper || wrapper.classList.contains('empty')) {
    if (wrapper) wrapper.remove();
    wrapper = document.createElement('div');
    wrapper.id = 'messages-list';
    wrapper.className = 'messages-list';
    container.appendChild(wrapper);
  }
  const tpl = document.createElement('template');
  tpl.innerHTML = messageHtml(message, previous, { textLater: true });
  placeText(tpl.content, message);
  const nodes = Array.prototype.slice.call(tpl.content.childNodes);
  appendToBlocks(wrapper, tpl.content);
  nodes.forEach((n) => { if (n.nodeType === 1) afterInsert(n); });
}

// A single message's text, sanitised where it was parsed, moved into the
// empty text element its markup leaves (a huddle card has none).
function placeText(fragment, message) {
  const slot = isHuddleAnchor(message) ? null : fragment.querySelector('.message-text');
  if (slot) placeMarkdown(slot, renderMarkdownBatch([{ text: message.content }])[0]);
}

export function removeMessage(id) {
  const removed = forgetMessage(id);
  const el = messageEl(id);
  if (el) removeFromBlocks(el);
  const tel = threadMessageEl(id);
  if (tel) tel.remove();
  if (removed.feed && state.messages.length === 0 && state.currentChannel) renderMessages();
  if (removed.parent) hooks.closeThread();
}

// A page of older messages goes before the first one shown. The message that
// was first is drawn again after its new predecessor, which may take its date
// divider and header away (unless it is being edited).
export function prependToFeed(messages) {
  if (messages.length === 0) return;
  const wrapper = messageListEl();
  const next = state.messages[0];
  setWindowMessages(messages.concat(state.messages));
  if (!wrapper || wrapper.classList.contains('empty') || !next) { renderMessages(); return; }
  const page = document.createElement('div');
  drawList(page, messages, 0);
  groupInBlocks(page);
  const blocks = Array.prototype.slice.call(page.children);
  const first = wrapper.querySelector('.message-block');
  blocks.forEach((block) => { wrapper.insertBefore(block, first); });
  redrawAfter(next, messages[messages.length - 1]);
  blocks.forEach((block) => { afterInsert(block); });
}

// A page of newer messages goes after the last one shown.
export function appendToFeed(messages) {
  messages.forEach((m) => { appendMessage(m); });
}

// Messages that fall out of the loaded feed (far out of view), with the date
// dividers that introduced them; the new first message gets its own.
export function dropFromFeed(messages) {
  if (messages.length === 0) return;
  const gone = new Set(messages.map((m) => toId(m.id)));
  const wasFirst = state.messages.length > 0 && gone.has(toId(state.messages[0].id));
  setWindowMessages(state.messages.filter((m) => !gone.has(toId(m.id))));
  gone.forEach((id) => {
    const el = messageEl(id);
    if (!el) return;
    const before = el.previousElementSibling;
    if (before && before.classList.contains('date-divider')) before.remove();
    removeFromBlocks(el);
  });
  if (wasFirst && state.messages.length > 0) redrawAfter(state.messages[0], undefined);
}

function redrawAfter(message, previous) {
  const el = messageEl(message.id);
  if (!el || el.querySelector('.edit-box')) return;
  for (let sib = el.previousElementSibling; sib && !sib.hasAttribute('data-msg-id');) {
    const prev = sib.previousElementSibling;
    if (sib.classList.contains('date-divider')) sib.remove();
    sib = prev;
  }
  const tpl = document.createElement('template');
  tpl.innerHTML = messageHtml(message, previous, { textLater: true });
  placeText(tpl.content, message);
  const nodes = Array.prototype.slice.call(tpl.content.children);
  el.replaceWith(tpl.content);
  nodes.forEach((n) => { afterInsert(n); });
}
