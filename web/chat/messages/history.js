// The open channel's history beyond its newest page: older pages loaded as
// the reader nears the top, newer ones as they near the bottom of an older
// stretch, any message opened in its context (search results, links, pinned
// messages, thread replies), and the way back to the present. The loaded
// stretch stays within WINDOW_CAP messages: pages far out of view fall out
// and are loaded again when scrolled back to.
import { hooks } from '../core/hooks.js';
import { findIn } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { isOpenChannel, state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { sameId, toId } from '../util/ids.js';
import { parseTime } from '../util/format.js';
import { addNewer, addOlder, aroundWindow, newestWindow } from '../util/page-window.js';
import { messageEl, messageListEl, messagesContainer, threadMessageEl } from './elements.js';
import { atPresent, feedEdges, setFeedEdges, setWindowMessages } from './feed-window.js';
import { MESSAGE_LIMIT, appendToFeed, dropFromFeed, loadMessages, prependToFeed, renderMessages } from './list.js';
import { highlightMessage, keepInPlace, scrollToBottom, updateScrollButton } from './scroll.js';

// 500 messages of a channel's feed at most, five pages. Measured in
// Chromium (a channel of 1,200 short messages read back to its start): each
// loaded message adds about 28 DOM nodes and 0.7 KB of script heap; at the
// cap the list holds about 14,500 nodes however far back the reader goes.
export const WINDOW_CAP = 500;
// A page is asked for once its edge is this close to the view.
const NEAR_EDGE_PX = 800;

export const LOADING_OLDER = 'Loading older messages…';
export const OLDER_UNAVAILABLE = 'Older messages are not available here.';
export const OLDER_FAILED = 'Older messages could not be loaded.';
export const NOT_AVAILABLE = 'That message is not available here';
const BEGINNING = 'This is the beginning of #';
const EDGE_ID = 'history-edge';

// What is under way: null, 'older' or 'newer' (one page at a time).
let loading = null;
// Bumped by every full drawing of the feed: an answer for an earlier one is
// dropped.
let drawing = 0;
let olderFailed = false;
// The page under way, for a caller that waits for the same page.
let pending = null;

const channelName = () => (state.currentChannel ? state.currentChannel.name : '');

// The row above the feed: the channel's beginning, a page on its way, or why
// no older page comes. It sits after the list in the reversed column, so it
// is drawn above it.
function drawEdge() {
  const container = messagesContainer();
  const list = messageListEl();
  let edge = document.getElementById(EDGE_ID);
  if (!container || !list || list.classList.contains('empty')) { if (edge) edge.remove(); return; }
  if (!edge) {
    edge = document.createElement('div');
    edge.id = EDGE_ID;
    edge.className = 'history-edge';
    edge.setAttribute('role', 'status');
  }
  if (edge.parentNode !== container || container.lastElementChild !== edge) container.appendChild(edge);
  let text = '', retry = false, beginning = false;
  if (feedEdges.hasOlder) {
    if (loading === 'older') text = LOADING_OLDER;
    else if (olderFailed) { text = OLDER_FAILED; retry = true; }
  } else if (feedEdges.olderUnavailable) {
    text = OLDER_UNAVAILABLE;
  } else {
    text = BEGINNING + channelName();
    beginning = true;
  }
  edge.classList.toggle('beginning', beginning);
  edge.textContent = text;
  if (retry) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'link-btn';
    btn.textContent = 'Try again';
    btn.addEventListener('click', () => { olderFailed = false; loadOlder(); });
    edge.append(' ', btn);
  }
}

export function removeHistoryEdge() {
  const edge = document.getElementById(EDGE_ID);
  if (edge) edge.remove();
}

// After the feed is drawn in full (a channel opened, messages reloaded).
export function onFeedDrawn() {
  drawing += 1;
  loading = null;
  olderFailed = false;
  drawEdge();
  checkEdgesSoon();
}

function distanceToTop(container) {
  return container.scrollHeight - container.clientHeight - Math.abs(container.scrollTop);
}

let checkQueued = false;
function checkEdgesSoon() {
  if (checkQueued) return;
  checkQueued = true;
  requestAnimationFrame(() => { checkQueued = false; checkEdges(); });
}

// Asks for the next page at whichever edge is near the view.
function checkEdges() {
  const container = messagesContainer();
  if (!container || loading || !state.currentChannel || state.messages.length === 0) return;
  if (feedEdges.hasOlder && !olderFailed && distanceToTop(container) < NEAR_EDGE_PX) loadOlder();
  else if (feedEdges.hasNewer && Math.abs(container.scrollTop) < NEAR_EDGE_PX) loadNewer();
}

export function onFeedScroll() {
  if (!loading && (feedEdges.hasOlder || feedEdges.hasNewer)) checkEdgesSoon();
}

const currentWindow = () => ({ messages: state.messages, ...feedEdges });

// One page at an edge: the call, then `apply(page)` if the feed is still the
// one it was asked for. Resolves to whether the page was applied.
function loadPage(kind, params, apply) {
  pending = askPage(kind, params, apply);
  return pending;
}

async function askPage(kind, params, apply) {
  const channel = state.currentChannel;
  const turn = drawing;
  loading = kind;
  if (kind === 'older') drawEdge();
  let page;
  try {
    page = await rpc('message.list', { channel_id: channel.id, limit: MESSAGE_LIMIT, ...params });
  } catch (err) {
    logError('message.list failed:', err);
    if (turn !== drawing) return false;
    loading = null;
    if (kind === 'older') { olderFailed = true; drawEdge(); }
    return false;
  }
  if (turn !== drawing || !isOpenChannel(channel)) return false;
  loading = null;
  apply(Array.isArray(page) ? page : []);
  drawEdge();
  updateScrollButton();
  checkEdgesSoon();
  return true;
}

export function loadOlder() {
  if (loading === 'older' && pending) return pending;
  if (loading || !feedEdges.hasOlder || state.messages.length === 0) return Promise.resolve(false);
  return loadPage('older', { before_id: state.messages[0].id }, (page) => {
    const step = addOlder(currentWindow(), page, MESSAGE_LIMIT, WINDOW_CAP);
    setFeedEdges(step.window);
    keepInPlace(() => {
      prependToFeed(step.added);
      dropFromFeed(step.dropped);
    });
  });
}

export function loadNewer() {
  if (loading || !feedEdges.hasNewer || state.messages.length === 0) return Promise.resolve(false);
  // since_id, which every backend takes (a backend that ignored an anchor
  // of its own would answer its newest page, which could pass for the next).
  return loadPage('newer', { since_id: state.messages[state.messages.length - 1].id }, (page) => {
    const step = addNewer(currentWindow(), page, MESSAGE_LIMIT, WINDOW_CAP);
    if (step.ignored) { goToPresent(); return; }
    setFeedEdges(step.window);
    keepInPlace(() => {
      appendToFeed(step.added);
      dropFromFeed(step.dropped);
    });
  });
}

// Back to the channel's newest messages (the "Jump to present" and "New
// messages" button): a reload when an older stretch is loaded.
export async function goToPresent() {
  if (atPresent()) { scrollToBottom(); return; }
  await loadMessages();
}

// The open channel drawn around `anchorId` (a message id, or the place of
// one). Resolves to whether the page came.
export async function openAround(anchorId) {
  const channel = state.currentChannel;
  if (!channel) return false;
  let page;
  try {
    page = await rpc('message.list', { channel_id: channel.id, around_id: toId(anchorId), limit: MESSAGE_LIMIT });
  } catch (err) {
    logError('message.list failed:', err);
    return false;
  }
  if (!isOpenChannel(channel)) return false;
  showWindow(aroundWindow(page, anchorId, MESSAGE_LIMIT));
  return true;
}

// The open channel drawn from the first message of a day (`time`: the start
// of that day as a UTC time); resolves to that message's id, or null.
export async function openAtTime(time) {
  const channel = state.currentChannel;
  if (!channel) return null;
  let page;
  try {
    page = await rpc('message.list', { channel_id: channel.id, around_time: time, limit: MESSAGE_LIMIT });
  } catch (err) {
    logError('message.list failed:', err);
    showToast('Could not open that day', 'error');
    return null;
  }
  if (!isOpenChannel(channel) || !Array.isArray(page)) return null;
  const at = new Date(time).getTime();
  const first = page.find((m) => { const t = parseTime(m.created_at); return t && t.getTime() >= at; });
  // No message from that day on (or a backend without the anchor, which
  // answers the newest page): the newest page is shown.
  const anchor = first ? first.id : null;
  const win = anchor != null ? aroundWindow(page, anchor, MESSAGE_LIMIT) : newestWindow(page, MESSAGE_LIMIT);
  showWindow(win);
  return win.ignored ? null : anchor;
}

function showWindow(win) {
  setWindowMessages(win.messages);
  setFeedEdges(win);
  renderMessages();
}

// Scrolls the feed to a loaded message at once and highlights it.
export function showLoaded(id) {
  const el = messageEl(id);
  if (!el) return false;
  el.scrollIntoView({ block: 'center' });
  highlightMessage(el);
  updateScrollButton();
  return true;
}

// Opens a message of a channel in its context: the channel opens if it is
// not open, the message is shown among those before and after it and
// highlighted; a thread reply opens its parent's thread with the reply in
// view. `known`: the message when the caller has it (a search result), for
// its thread. Resolves to whether the message is on screen.
export async function openMessage(channelId, messageId, known) {
  if (!isOpenChannel(channelId)) await hooks.selectChannel(channelId);
  if (!isOpenChannel(channelId)) return false;
  const parentId = known && known.thread_id != null ? known.thread_id : null;
  if (parentId != null && !sameId(parentId, messageId)) return openReply(parentId, messageId);
  if (showLoaded(messageId)) return true;
  if (await openAround(messageId) && showLoaded(messageId)) return true;
  if (!isOpenChannel(channelId)) return false;
  // Not in the main feed: a thread reply named by a link, or gone.
  const message = known || await fetchMessage(messageId);
  if (message && message.thread_id != null && sameId(message.channel_id, channelId)) {
    return openReply(message.thread_id, messageId);
  }
  showToast(NOT_AVAILABLE);
  return false;
}

async function fetchMessage(id) {
  try {
    return await rpc('message.get', { id: toId(id) });
  } catch {
    return null;
  }
}

// A thread reply: its parent is brought into the feed (and into view), its
// thread opened, and the reply scrolled into view there and highlighted.
async function openReply(parentId, replyId) {
  if (!findIn(state.messages, parentId)) await openAround(parentId);
  if (!findIn(state.messages, parentId)) { showToast(NOT_AVAILABLE); return false; }
  showLoaded(parentId);
  await hooks.openThread(parentId);
  const el = threadMessageEl(replyId);
  if (!el) { showToast(NOT_AVAILABLE); return false; }
  el.scrollIntoView({ block: 'center' });
  highlightMessage(el);
  return true;
}
