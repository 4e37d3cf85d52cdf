// Messages on their way out. A send lands here first and is shown at once as
// the person's own; items are sent one at a time, in order, and kept in the
// browser's storage (data/outbox.js) until the server has them. Tabs of one
// person share the stored items, and one tab at a time sends (a claim per
// user, held for the whole send), so no item goes out twice; how an attempt
// whose answer was lost is settled is told in outbox-drain.js.
import { rpc } from '../core/rpc.js';
import { addItem, changeItems, closeOutbox, onOutboxChange as onItemsChange, openOutbox, outboxItems as storedItems, removeItem as dropItem } from '../data/outbox.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { toId } from '../util/ids.js';
import { drainOutbox } from './outbox-drain.js';
import { withTabLock } from './tab-lock.js';

let flushing = null;
// The signed-in user's stored items, opened on first need: a send, a flush,
// or idle time after sign-in (the page's first drawing does not wait for it).
let loading = null;
let loadingFor = null;
const deliveries = [];

// `fn(items)` hears every change, for the views.
export function onOutboxChange(fn) { onItemsChange(fn); }

// `fn(item, message)` hears each item the server now holds, as `message`.
export function onOutboxDelivered(fn) { deliveries.push(fn); }

export const outboxItems = storedItems;

// The signed-in user's unsent items. One still marked as sending belongs to
// a tab that is sending it, or that went away while it was on its way: the
// next flush, which waits for that tab, finds out.
export function loadOutbox() {
  const me = state.currentUser;
  const id = me ? toId(me.id) : null;
  if (loading && loadingFor === id) return loading;
  loadingFor = id;
  loading = id !== null ? openOutbox(id).catch((err) => { logError('outbox failed to load:', err); }) : Promise.resolve();
  return loading;
}

export function forgetOutbox() { closeOutbox(); flushing = null; loading = null; loadingFor = null; }

function newestKnownId(channelId, threadId) {
  const list = threadId != null ? state.threadReplies : state.messages;
  let newest = 0;
  list.forEach((m) => {
    if (toId(m.channel_id) === toId(channelId) && toId(m.id) > newest) newest = toId(m.id);
  });
  if (threadId != null && newest === 0) newest = toId(threadId);
  return newest;
}

// A key no other item of any tab or device will have: it names the message
// to the backend (`client_key`) as well as the item here.
function clientKey() {
  const random = typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function'
    ? crypto.randomUUID()
    : Date.now().toString(36) + '-' + Math.random().toString(36).slice(2) + Math.random().toString(36).slice(2);
  return 'out-' + random;
}

// Queues a message; resolves to its item once stored, or to null when the
// browser refused to store it (the person is told).
export async function queueMessage({ channelId, threadId, content, attachments }) {
  const item = {
    key: clientKey(),
    channel_id: toId(channelId),
    thread_id: threadId != null ? toId(threadId) : null,
    content: content,
    attachments: attachments || [],
    status: 'sending',
    sinceId: newestKnownId(channelId, threadId),
    wentOut: false,
    auto: false,
  };
  await loadOutbox();
  try {
    await addItem(item);
  } catch (err) {
    logError('outbox failed to store a message:', err);
    showToast('Failed to send message: the browser could not keep it', 'error');
    return null;
  }
  // Those waiting for the connection go first, so the new one cannot overtake them.
  flushOutbox(true);
  return item;
}

export function findItem(key) { return storedItems().find((it) => it.key === key) || null; }

export function removeItem(key) {
  return dropItem(key).catch((err) => { logError('outbox failed to remove an item:', err); });
}

// Sends what is waiting, oldest first. `retryFailed`: failed items that were
// waiting for the connection go again too (the connection came back).
export function flushOutbox(retryFailed) {
  const me = state.currentUser;
  if (!me) return Promise.resolve();
  if (!flushing) {
    let broke = false;
    // An item queued just as the previous run ended starts the next one.
    flushing = loadOutbox().then(async () => {
      if (retryFailed) {
        await changeItems((list) => {
          list.forEach((it) => { if (it.status === 'failed' && it.auto) it.status = 'sending'; });
        });
      }
      await withTabLock('vorn-outbox-' + me.id, (renew) => drainOutbox({
        userId: toId(me.id),
        call: rpc,
        renew: renew,
        signedIn: () => !!state.currentUser && toId(state.currentUser.id) === toId(me.id),
        delivered: (item, message) => { deliveries.forEach((fn) => { fn(item, message); }); },
        refused: (item) => { showToast(item.thread_id != null ? 'Failed to send reply' : 'Failed to send message', 'error'); },
        logError: logError,
      }));
    }).catch((err) => {
      // Storage refused a change: the items wait for the next send or reconnect.
      broke = true;
      logError('outbox flush failed:', err);
      showToast('Messages wait unsent: the browser refused to store a change', 'error');
    }).finally(() => {
      flushing = null;
      if (!broke && state.currentUser && storedItems().some((it) => it.status === 'sending')) flushOutbox(false);
    });
  } else if (retryFailed) {
    flushing.then(() => flushOutbox(true));
  }
  return flushing;
}

export async function retryItem(key) {
  await changeItems((list) => {
    list.forEach((it) => { if (it.key === key && it.status === 'failed') it.status = 'sending'; });
  });
  return flushOutbox(false);
}
