// The outbox's items: messages on their way out, kept in IndexedDB so that a
// failed send, a reload or a closed tab loses nothing. Every change is one
// read-write transaction, whichever tab makes it, and IndexedDB runs such
// transactions on one store one after another in every tab, so no tab's
// change can erase another's. A tab tells the others of its changes on a
// BroadcastChannel; each then reads the items again. Only this module
// changes them.
//
//   openOutbox(userId)            loads the user's items (moving in, once, any
//                                 kept in local storage by an older version)
//   closeOutbox()                 sign-out: forgets them here, keeps them stored
//   outboxItems()                 the items, oldest first, as last read
//   addItem(item)                 stores a new item (item.key is its client key)
//   changeItems(change)           change(items) edits the stored items in place
//                                 and returns the keys it changed; one transaction
//   removeItem(key, after)        deletes an item; after(items) may then edit the
//                                 rest in the same transaction (see delivery)
//   reloadOutbox()                reads the stored items again
//   onOutboxChange(fn)            fn(items) after each change, here or in another tab
//   outboxStored()                false where IndexedDB is unavailable: the
//                                 items then live in this tab only
import { openDB } from 'idb';

const DB_NAME = 'vorn-outbox';
const ITEMS = 'items';
const META = 'meta';
const LEGACY_PREFIX = 'vorn-outbox-';

let user = null;
let items = [];
let db = null;
let channel = null;
let shown = '';
let memoryOnly = false;
const listeners = [];

export function onOutboxChange(fn) { listeners.push(fn); }
export const outboxItems = () => items;
export const outboxStored = () => !memoryOnly;

const byQueueOrder = (a, b) => (a.queued_at - b.queued_at) || (a.key < b.key ? -1 : a.key > b.key ? 1 : 0);

function show(next) {
  items = next.slice().sort(byQueueOrder);
  const now = JSON.stringify(items);
  if (now === shown) return;
  shown = now;
  listeners.forEach((fn) => { fn(items); });
}

function openItems() {
  return openDB(DB_NAME, 1, {
    upgrade(database) {
      const store = database.createObjectStore(ITEMS, { keyPath: 'key' });
      store.createIndex('user', 'user_id');
      database.createObjectStore(META);
    },
    blocking() { if (db) { db.close(); db = null; } },
  });
}

async function database() {
  if (memoryOnly) return null;
  if (!db) {
    try {
      db = await openItems();
    } catch {
      memoryOnly = true;
      return null;
    }
  }
  return db;
}

async function readAll(tx) {
  return tx.objectStore(ITEMS).index('user').getAll(user);
}

// Runs `edit(tx)` in one read-write transaction, then shows the stored items
// and tells the other tabs.
async function inTransaction(edit) {
  const d = await database();
  if (!d) {
    edit(null);
    show(items);
    return;
  }
  const tx = d.transaction([ITEMS, META], 'readwrite');
  // Awaited below; an edit that fails aborts the transaction, which rejects it too.
  const done = tx.done;
  done.catch(() => {});
  try {
    await edit(tx);
  } catch (err) {
    try { tx.abort(); } catch { /* aborted already */ }
    throw err;
  }
  const after = await readAll(tx);
  await done;
  show(after);
  if (channel) channel.postMessage('changed');
}

export async function reloadOutbox() {
  if (user == null) return;
  const d = await database();
  if (!d) { show(items); return; }
  const tx = d.transaction(ITEMS, 'readonly');
  const all = await readAll(tx);
  await tx.done;
  if (user != null) show(all);
}

// Items an older version kept in local storage, as a list.
function legacyItems(userId) {
  try {
    const raw = window.localStorage.getItem(LEGACY_PREFIX + userId);
    const kept = raw ? JSON.parse(raw) : null;
    const list = kept && Array.isArray(kept.items) ? kept.items : [];
    return list.filter((it) => it && typeof it.key === 'string' && typeof it.content === 'string');
  } catch {
    return [];
  }
}

function forgetLegacy(userId) {
  try { window.localStorage.removeItem(LEGACY_PREFIX + userId); } catch { /* read again next time, and skipped: moved already */ }
}

// Moved in once per user: the mark is set in the same transaction, so a
// second tab doing this at the same time finds it and moves nothing (it
// would bring back an item the first tab has sent meanwhile).
async function migrate(userId) {
  const legacy = typeof window !== 'undefined' && window.localStorage ? legacyItems(userId) : [];
  if (legacy.length === 0) return;
  const start = Date.now();
  await inTransaction(async (tx) => {
    if (!tx) { legacy.forEach((it, i) => { items.push(normalise(it, userId, start + i)); }); return; }
    const mark = 'migrated-' + userId;
    if (await tx.objectStore(META).get(mark)) return;
    await tx.objectStore(META).put(true, mark);
    const store = tx.objectStore(ITEMS);
    for (let i = 0; i < legacy.length; i++) {
      if (!(await store.get(legacy[i].key))) await store.put(normalise(legacy[i], userId, start + i));
    }
  });
  forgetLegacy(userId);
}

function normalise(it, userId, queuedAt) {
  return {
    key: it.key,
    user_id: userId,
    channel_id: Number(it.channel_id),
    thread_id: it.thread_id != null ? Number(it.thread_id) : null,
    content: it.content,
    attachments: Array.isArray(it.attachments) ? it.attachments : [],
    status: it.status === 'failed' ? 'failed' : 'sending',
    sinceId: Number(it.sinceId) || 0,
    wentOut: !!it.wentOut,
    // Ids of stored messages known to be other items' (see outbox-drain.js).
    notMine: Array.isArray(it.notMine) ? it.notMine.map(Number).filter(Number.isFinite) : [],
    auto: !!it.auto,
    queued_at: Number(it.queued_at) || queuedAt,
  };
}

export async function openOutbox(userId) {
  closeOutbox();
  user = userId;
  if (typeof BroadcastChannel === 'function') {
    channel = new BroadcastChannel('vorn-outbox-' + userId);
    channel.onmessage = () => { reloadOutbox().catch(() => { /* the next change reads again */ }); };
  }
  await migrate(userId);
  await reloadOutbox();
}

export function closeOutbox() {
  if (channel) { channel.close(); channel = null; }
  user = null;
  items = [];
  shown = '';
}

export function addItem(item) {
  const stored = normalise(item, user, Date.now());
  return inTransaction(async (tx) => {
    if (tx) await tx.objectStore(ITEMS).add(stored);
    else items.push(stored);
  });
}

// `change(list)` gets the stored items and edits them in place; every item
// it changed is written back.
export function changeItems(change) {
  return inTransaction(async (tx) => {
    const list = tx ? await readAll(tx) : items;
    const before = list.map((it) => JSON.stringify(it));
    change(list);
    if (!tx) return;
    const store = tx.objectStore(ITEMS);
    for (let i = 0; i < list.length; i++) {
      if (JSON.stringify(list[i]) !== before[i]) await store.put(list[i]);
    }
  });
}

export function removeItem(key, after) {
  return inTransaction(async (tx) => {
    if (!tx) {
      items = items.filter((it) => it.key !== key);
      if (after) after(items);
      return;
    }
    await tx.objectStore(ITEMS).delete(key);
    if (!after) return;
    const list = await readAll(tx);
    const before = list.map((it) => JSON.stringify(it));
    after(list);
    for (let i = 0; i < list.length; i++) {
      if (JSON.stringify(list[i]) !== before[i]) await tx.objectStore(ITEMS).put(list[i]);
    }
  });
}
