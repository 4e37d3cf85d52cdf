// Messages on their way out. A send lands here first and is shown at once as
// the person's own; items are sent one at a time, in order, and kept in the
// browser's storage until the server has them, so a failed send, a reload or
// a closed tab loses nothing. An attempt whose answer never came may have
// reached the server: before sending it again the outbox looks for the
// person's own message with that text, newer than what was known before the
// first attempt, and counts it as sent when it is there.
import { rpc } from '../core/rpc.js';
import { readUserStore, writeUserStore } from '../core/user-storage.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { sameId, toId } from '../util/ids.js';

const STORE = 'outbox';

let items = [];
let flushing = null;
const listeners = [];
const deliveries = [];

// `fn(items)` hears every change, for the views.
export function onOutboxChange(fn) { listeners.push(fn); }

// `fn(item, message)` hears each item the server now holds, as `message`.
export function onOutboxDelivered(fn) { deliveries.push(fn); }

export const outboxItems = () => items;

function changed() {
  writeUserStore(STORE, { items: items });
  listeners.forEach((fn) => { fn(items); });
}

// After sign-in: the signed-in user's unsent items. One that was on its way
// when the page went away may have arrived; it is checked before resending.
export function loadOutbox() {
  const stored = readUserStore(STORE, { items: [] });
  items = (Array.isArray(stored.items) ? stored.items : []).filter((it) => it && typeof it.key === 'string');
  items.forEach((it) => {
    if (it.status === 'sending') { it.status = 'failed'; it.wentOut = true; it.auto = true; }
  });
  changed();
}

export function forgetOutbox() { items = []; flushing = null; }

function newestKnownId(channelId, threadId) {
  const list = threadId != null ? state.threadReplies : state.messages;
  let newest = 0;
  list.forEach((m) => {
    if (sameId(m.channel_id, channelId) && toId(m.id) > newest) newest = toId(m.id);
  });
  if (threadId != null && newest === 0) newest = toId(threadId);
  return newest;
}

// Queues a message; returns its item. `draft` is what the composer held.
export function queueMessage({ channelId, threadId, content, attachments }) {
  const item = {
    key: 'out-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 8),
    channel_id: toId(channelId),
    thread_id: threadId != null ? toId(threadId) : null,
    content: content,
    attachments: attachments || [],
    status: 'sending',
    sinceId: newestKnownId(channelId, threadId),
    wentOut: false,
    auto: false,
  };
  items.push(item);
  changed();
  flushOutbox(false);
  return item;
}

export function findItem(key) { return items.find((it) => it.key === key) || null; }

export function removeItem(key) {
  const before = items.length;
  items = items.filter((it) => it.key !== key);
  if (items.length !== before) changed();
}

// Sends what is waiting, oldest first. `retryFailed`: failed items that were
// waiting for the connection go again too (the connection came back).
export function flushOutbox(retryFailed) {
  if (retryFailed) {
    let any = false;
    items.forEach((it) => { if (it.status === 'failed' && it.auto) { it.status = 'sending'; any = true; } });
    if (any) changed();
  }
  if (!flushing) {
    // An item retried just as the previous run ended starts the next one.
    flushing = drain().finally(() => {
      flushing = null;
      if (state.currentUser && items.some((it) => it.status === 'sending')) flushOutbox(false);
    });
  }
  return flushing;
}

export function retryItem(key) {
  const item = findItem(key);
  if (!item || item.status !== 'failed') return Promise.resolve();
  item.status = 'sending';
  changed();
  return flushOutbox(false);
}

async function drain() {
  for (;;) {
    const item = items.find((it) => it.status === 'sending');
    if (!item || !state.currentUser) return;
    const outcome = await attempt(item);
    if (!findItem(item.key)) continue;
    if (outcome === 'sent') continue;
    item.status = 'failed';
    item.auto = outcome === 'unreachable';
    // The backend said no: waiting for the connection will not help.
    if (!item.auto) showToast(item.thread_id != null ? 'Failed to send reply' : 'Failed to send message', 'error');
    // Without the network the ones behind it wait too, so none overtakes it.
    if (item.auto) items.forEach((it) => { if (it.status === 'sending') { it.status = 'failed'; it.auto = true; } });
    changed();
  }
}

// 'sent', 'unreachable' (no answer: may be retried by itself) or 'refused'.
async function attempt(item) {
  try {
    if (item.wentOut) {
      const arrived = await findArrived(item);
      if (arrived) { delivered(item, arrived); return 'sent'; }
    }
    const params = { channel_id: item.channel_id, user_id: state.currentUser.id, content: item.content };
    if (item.thread_id != null) params.thread_id = item.thread_id;
    const ids = item.attachments.map((a) => { return a.id; });
    if (ids.length > 0) params.attachment_ids = ids;
    item.wentOut = true;
    writeUserStore(STORE, { items: items });
    const message = await rpc('message.send', params);
    delivered(item, message);
    return 'sent';
  } catch (err) {
    logError('message.send failed:', err);
    return isAnswered(err) ? 'refused' : 'unreachable';
  }
}

// A JSON-RPC error is the backend's answer; anything else (no network, no
// answer in time, a router's error page) leaves the outcome open.
function isAnswered(err) {
  return err instanceof Error && !(err instanceof TypeError) && !/^(no answer within|HTTP \d)/.test(err.message);
}

async function findArrived(item) {
  const me = state.currentUser;
  const list = item.thread_id != null
    ? await rpc('thread.replies', { thread_id: item.thread_id })
    : await rpc('message.list', item.sinceId > 0
      ? { channel_id: item.channel_id, since_id: item.sinceId, limit: 100 }
      : { channel_id: item.channel_id, limit: 100 });
  return (Array.isArray(list) ? list : []).find((m) => {
    return toId(m.id) > item.sinceId && sameId(m.user_id, me.id) && m.content === item.content;
  }) || null;
}

function delivered(item, message) {
  items = items.filter((it) => it.key !== item.key);
  changed();
  deliveries.forEach((fn) => { fn(item, message); });
}
