// Messages on their way out. A send lands here first and is shown at once as
// the person's own; items are sent one at a time, in order, and kept in the
// browser's storage until the server has them, so a failed send, a reload or
// a closed tab loses nothing. An attempt whose answer never came may have
// reached the server: before sending it again the outbox looks for the
// person's own message with that text, newer than what was known before the
// first attempt, and counts it as sent when it is there.
// Tabs of one person share the stored items: every change starts from what
// storage holds now, each tab's view follows the others' changes, and one
// tab at a time sends (a lock per user), so no item goes out twice.
import { rpc } from '../core/rpc.js';
import { readUserStore, userStoreKey, writeUserStore } from '../core/user-storage.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { sameId, toId } from '../util/ids.js';
import { withTabLock } from './tab-lock.js';

const STORE = 'outbox';

// The view: the items as storage held them when this tab last looked.
let items = [];
// False while storage refuses the list: this tab's own copy is then the only one.
let stored = true;
let shown = '[]';
let flushing = null;
const listeners = [];
const deliveries = [];

// `fn(items)` hears every change, for the views.
export function onOutboxChange(fn) { listeners.push(fn); }

// `fn(item, message)` hears each item the server now holds, as `message`.
export function onOutboxDelivered(fn) { deliveries.push(fn); }

export const outboxItems = () => items;

function readStored() {
  if (!stored) return items.slice();
  const kept = readUserStore(STORE, { items: [] });
  return (Array.isArray(kept.items) ? kept.items : []).filter((it) => it && typeof it.key === 'string');
}

function show() {
  const now = JSON.stringify(items);
  if (now === shown) return;
  shown = now;
  listeners.forEach((fn) => { fn(items); });
}

// `change(list)` edits the stored list in place or returns a new one.
function update(change) {
  const list = readStored();
  const changed = change(list);
  items = Array.isArray(changed) ? changed : list;
  stored = writeUserStore(STORE, { items: items });
  show();
}

function refresh() {
  items = readStored();
  show();
}

// After sign-in: the signed-in user's unsent items. One still marked as
// sending belongs to a tab that is sending it, or that went away while it
// was on its way: the next flush, which waits for that tab, finds out.
export function loadOutbox() {
  stored = true;
  shown = '';
  refresh();
}

// Another tab changed the stored items (the `storage` event).
export function onOutboxStorage(e) {
  if (!state.currentUser || (e.key !== null && e.key !== userStoreKey(STORE))) return;
  refresh();
}

export function forgetOutbox() { items = []; shown = '[]'; flushing = null; }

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
  update((list) => { list.push(item); });
  flushOutbox(false);
  return item;
}

export function findItem(key) { return items.find((it) => it.key === key) || null; }

export function removeItem(key) {
  update((list) => list.filter((it) => it.key !== key));
}

// Sends what is waiting, oldest first. `retryFailed`: failed items that were
// waiting for the connection go again too (the connection came back).
export function flushOutbox(retryFailed) {
  const me = state.currentUser;
  if (!me) return Promise.resolve();
  if (retryFailed && readStored().some((it) => it.status === 'failed' && it.auto)) {
    update((list) => {
      list.forEach((it) => { if (it.status === 'failed' && it.auto) it.status = 'sending'; });
    });
  }
  if (!flushing) {
    // An item queued just as the previous run ended starts the next one.
    flushing = withTabLock('vorn-outbox-' + me.id, drain).catch((err) => {
      logError('outbox flush failed:', err);
    }).finally(() => {
      flushing = null;
      if (state.currentUser && items.some((it) => it.status === 'sending')) flushOutbox(false);
    });
  }
  return flushing;
}

export function retryItem(key) {
  const item = findItem(key);
  if (!item || item.status !== 'failed') return Promise.resolve();
  update((list) => {
    list.forEach((it) => { if (it.key === key && it.status === 'failed') it.status = 'sending'; });
  });
  return flushOutbox(false);
}

// Runs while this tab alone sends: what storage holds is what waits, whoever
// queued it. `renew()` keeps the claim before each attempt.
async function drain(renew) {
  for (;;) {
    if (!state.currentUser) return;
    refresh();
    const item = items.find((it) => it.status === 'sending');
    if (!item) return;
    renew();
    const outcome = await attempt(item);
    if (outcome === 'sent') continue;
    // The backend said no: waiting for the connection will not help.
    const auto = outcome === 'unreachable';
    let kept = false;
    update((list) => {
      const it = list.find((o) => o.key === item.key);
      if (!it) return;
      kept = true;
      it.status = 'failed';
      it.auto = auto;
      // Without the network the ones behind it wait too, so none overtakes it.
      if (auto) list.forEach((o) => { if (o.status === 'sending') { o.status = 'failed'; o.auto = true; } });
    });
    if (kept && !auto) showToast(item.thread_id != null ? 'Failed to send reply' : 'Failed to send message', 'error');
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
    update((list) => { list.forEach((it) => { if (it.key === item.key) it.wentOut = true; }); });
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
  removeItem(item.key);
  deliveries.forEach((fn) => { fn(item, message); });
}
