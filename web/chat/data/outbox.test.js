// The outbox's stored items, with two tabs of one person as two copies of
// the module over one IndexedDB (fake-indexeddb) and one BroadcastChannel
// name: changes made at the same moment in both tabs all survive, each tab's
// view follows the other's, and items an older version kept in local storage
// are moved in once.
import 'fake-indexeddb/auto';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';

const USER = 7;
const legacyStore = new Map();
globalThis.window = {
  localStorage: {
    getItem: (k) => (legacyStore.has(k) ? legacyStore.get(k) : null),
    setItem: (k, v) => { legacyStore.set(k, String(v)); },
    removeItem: (k) => { legacyStore.delete(k); },
  },
};

let copies = 0;
// A tab: its own instance of the module (a module is one per URL).
const openTab = () => import(`./outbox.js?tab=${++copies}`);

const item = (key, extra) => ({ key, channel_id: 1, thread_id: null, content: key, attachments: [], status: 'sending', sinceId: 0, wentOut: false, auto: false, ...extra });
const keys = (tab) => tab.outboxItems().map((it) => it.key).sort();

// Resolves once `tab`'s view satisfies `ready`, checked at each change it hears.
function viewSettles(tab, ready) {
  if (ready(tab.outboxItems())) return Promise.resolve();
  return new Promise((resolve) => {
    tab.onOutboxChange((items) => { if (ready(items)) resolve(); });
  });
}

const tabs = [];
after(() => { tabs.forEach((t) => t.closeOutbox()); });

test('two tabs adding, changing and removing items at once lose none', async () => {
  const [a, b] = [await openTab(), await openTab()];
  tabs.push(a, b);
  await Promise.all([a.openOutbox(USER), b.openOutbox(USER)]);
  const expected = [];
  const adds = [];
  for (let i = 0; i < 12; i++) {
    for (const [tab, name] of [[a, 'a'], [b, 'b']]) {
      const key = `${name}-${String(i).padStart(2, '0')}`;
      expected.push(key);
      adds.push(tab.addItem(item(key)));
    }
  }
  await Promise.all(adds);
  expected.sort();
  await Promise.all([a, b].map((tab) => viewSettles(tab, (items) => items.length === 24)));
  assert.deepEqual(keys(a), expected);
  assert.deepEqual(keys(b), expected);

  // At the same moment: a marks every item failed while b removes two and
  // a adds one more. Each change starts from what is stored when it runs.
  await Promise.all([
    a.changeItems((list) => { list.forEach((it) => { it.status = 'failed'; }); }),
    b.removeItem('a-00'),
    b.removeItem('b-05'),
    a.addItem(item('a-12')),
  ]);
  const left = expected.filter((k) => k !== 'a-00' && k !== 'b-05').concat('a-12').sort();
  await Promise.all([a, b].map((tab) => viewSettles(tab, (items) => items.length === 23 && items.some((it) => it.key === 'a-12'))));
  assert.deepEqual(keys(a), left);
  assert.deepEqual(keys(b), left);
  // The status change ran before or after the add: never half of the list.
  const failed = a.outboxItems().filter((it) => it.status === 'failed').map((it) => it.key);
  assert.ok(failed.length === 22 || failed.length === 23, `failed: ${failed.length}`);
  // Oldest first, whichever tab queued it.
  const order = a.outboxItems().map((it) => it.queued_at);
  assert.deepEqual(order, order.slice().sort((x, y) => x - y));
  for (const tab of [a, b]) tab.closeOutbox();
});

test('items kept in local storage by the older version are moved in once', async () => {
  const user = USER + 1;
  legacyStore.set(`vorn-outbox-${user}`, JSON.stringify({ items: [
    { key: 'old-1', channel_id: '3', thread_id: null, content: 'first', attachments: [], status: 'failed', sinceId: 9, wentOut: true, auto: true },
    { key: 'old-2', channel_id: 3, thread_id: '12', content: 'second', attachments: [{ id: 4, filename: 'a.txt' }], status: 'sending' },
    { nonsense: true },
  ] }));
  const [a, b] = [await openTab(), await openTab()];
  tabs.push(a, b);
  // Both tabs start together and each reads the old items before either moves them.
  await Promise.all([a.openOutbox(user), b.openOutbox(user)]);
  assert.deepEqual(keys(a), ['old-1', 'old-2']);
  assert.deepEqual(keys(b), ['old-1', 'old-2']);
  const [first, second] = a.outboxItems();
  assert.deepEqual([first.channel_id, first.status, first.sinceId, first.wentOut], [3, 'failed', 9, true]);
  assert.deepEqual([second.thread_id, second.attachments.length], [12, 1]);
  assert.equal(legacyStore.has(`vorn-outbox-${user}`), false);

  // Sent meanwhile: a tab opened later with the old key back (say a failed
  // removal) does not bring the sent item back.
  await a.removeItem('old-1');
  legacyStore.set(`vorn-outbox-${user}`, JSON.stringify({ items: [{ key: 'old-1', channel_id: 3, content: 'first' }] }));
  const c = await openTab();
  tabs.push(c);
  await c.openOutbox(user);
  assert.deepEqual(keys(c), ['old-2']);
  // Another user's items stay theirs.
  assert.ok(!keys(c).some((k) => k.startsWith('a-') || k.startsWith('b-')));
  for (const tab of [a, b, c]) tab.closeOutbox();
});

test('a change the store refuses changes nothing and says so', async () => {
  const tab = await openTab();
  tabs.push(tab);
  await tab.openOutbox(USER + 2);
  await tab.addItem(item('same'));
  await assert.rejects(tab.addItem(item('same', { content: 'another' })));
  assert.deepEqual(tab.outboxItems().map((it) => [it.key, it.content]), [['same', 'same']]);
  await tab.changeItems((list) => { list[0].status = 'failed'; });
  assert.equal(tab.outboxItems()[0].status, 'failed');
  tab.closeOutbox();
});
