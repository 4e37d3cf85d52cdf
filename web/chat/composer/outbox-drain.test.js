// Sending the outbox against a fake backend whose answers can be lost after
// it stored the message: "ok" queued twice and sent while answers are lost is
// stored twice and delivered once each, with a backend that knows client keys
// and with one that ignores them (the outbox then matches by text, and must
// not take one stored "ok" for the arrival of both).
import 'fake-indexeddb/auto';
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { addItem, closeOutbox, openOutbox, outboxItems } from '../data/outbox.js';
import { drainOutbox, findArrival } from './outbox-drain.js';

const ME = 5, CHANNEL = 2;
after(() => { closeOutbox(); });

// A backend: `lose(n, when)` makes the n-th message.send (from 1) go missing
// 'after' the message was stored (the answer is lost) or 'before' (the
// request is).
function fakeBackend({ knowsKeys }) {
  const stored = [{ id: 3, channel_id: CHANNEL, user_id: ME, content: 'ok', thread_id: null }];
  let sends = 0;
  const lost = new Map();
  const call = async (method, params) => {
    if (method === 'message.list') {
      return stored.filter((m) => m.channel_id === params.channel_id && m.thread_id == null
        && (params.since_id == null || m.id > params.since_id))
        .map((m) => (knowsKeys ? m : { ...m, client_key: undefined }));
    }
    if (method !== 'message.send') throw new Error('unexpected ' + method);
    sends++;
    if (lost.get(sends) === 'before') throw new Error('no answer within 45 s');
    const repeat = knowsKeys && params.client_key && stored.find((m) => m.user_id === params.user_id && m.client_key === params.client_key);
    const message = repeat || {
      id: stored[stored.length - 1].id + 1, channel_id: params.channel_id, user_id: params.user_id, content: params.content,
      thread_id: null, ...(knowsKeys ? { client_key: params.client_key } : {}),
    };
    if (!repeat) stored.push(message);
    if (lost.get(sends) === 'after') throw new Error('no answer within 45 s');
    return knowsKeys ? message : { ...message, client_key: undefined };
  };
  return { stored, call, lose: (n, when) => { lost.set(n, when); }, sends: () => sends };
}

const queued = (key, content) => ({ key, channel_id: CHANNEL, thread_id: null, content, attachments: [], status: 'sending', sinceId: 3, wentOut: false, auto: false });

function drain(backend, delivered, renew = () => Promise.resolve(true)) {
  return drainOutbox({
    userId: ME,
    call: backend.call,
    renew,
    signedIn: () => true,
    delivered: (item, message) => { delivered.push([item.key, message.id]); },
    refused: () => { throw new Error('nothing is refused here'); },
  });
}

// Items the connection failure left waiting go again, as a reconnect does.
async function retryAll() {
  const { changeItems } = await import('../data/outbox.js');
  await changeItems((list) => { list.forEach((it) => { if (it.status === 'failed' && it.auto) it.status = 'sending'; }); });
}

for (const knowsKeys of [true, false]) {
  test(`"ok" twice with both answers lost is stored twice (${knowsKeys ? 'backend knows client keys' : 'backend ignores them'})`, async () => {
    await openOutbox(knowsKeys ? 100 : 101);
    const backend = fakeBackend({ knowsKeys });
    backend.lose(1, 'after');
    backend.lose(2, 'before');
    await addItem(queued('k1', 'ok'));
    await addItem(queued('k2', 'ok'));
    const delivered = [];
    // 1st send stores "ok" (id 4), its answer is lost: both items wait.
    await drain(backend, delivered);
    assert.deepEqual(outboxItems().map((it) => [it.key, it.status, it.wentOut]), [['k1', 'failed', true], ['k2', 'failed', false]]);
    // Back online: k1 is found stored (by key, or as the newest "ok"); k2 is
    // sent, and lost on its way: nothing stored.
    await retryAll();
    await drain(backend, delivered);
    assert.deepEqual(delivered, [['k1', 4]]);
    assert.deepEqual(outboxItems().map((it) => [it.key, it.status, it.sinceId]), [['k2', 'failed', 4]]);
    // Once more: k1's "ok" (4) must not count as k2's: k2 goes again, as 5.
    await retryAll();
    await drain(backend, delivered);
    assert.deepEqual(delivered, [['k1', 4], ['k2', 5]]);
    assert.equal(outboxItems().length, 0);
    assert.deepEqual(backend.stored.filter((m) => m.content === 'ok').map((m) => m.id), [3, 4, 5]);
    assert.equal(backend.sends(), 3);
    closeOutbox();
  });
}

test('two "ok" that both went out with their answers lost are found as two messages', async () => {
  await openOutbox(103);
  const backend = fakeBackend({ knowsKeys: false });
  backend.lose(1, 'after');
  backend.lose(2, 'after');
  const delivered = [];
  await addItem(queued('k5', 'ok'));
  await drain(backend, delivered);
  // Queued while the first waits as failed, the second goes out on its own.
  await addItem(queued('k6', 'ok'));
  await drain(backend, delivered);
  assert.deepEqual(outboxItems().map((it) => [it.key, it.status, it.wentOut]), [['k5', 'failed', true], ['k6', 'failed', true]]);
  await retryAll();
  await drain(backend, delivered);
  assert.deepEqual(delivered, [['k5', 4], ['k6', 5]]);
  assert.equal(backend.sends(), 2);
  closeOutbox();
});

test('a repeat of a lost send names its client key, and a lost claim stops the sending', async () => {
  await openOutbox(102);
  const backend = fakeBackend({ knowsKeys: true });
  const sent = [];
  const call = (method, params) => { if (method === 'message.send') sent.push(params.client_key); return backend.call(method, params); };
  await addItem(queued('k3', 'hello'));
  await addItem(queued('k4', 'again'));
  let renewals = 0;
  const delivered = [];
  // The claim is gone after the first send (another tab took it): k4 waits, unsent.
  await drainOutbox({
    userId: ME, call, signedIn: () => true, refused: () => {},
    renew: () => Promise.resolve(++renewals <= 1),
    delivered: (item) => { delivered.push(item.key); },
  });
  assert.deepEqual(sent, ['k3']);
  assert.deepEqual(delivered, ['k3']);
  assert.deepEqual(outboxItems().map((it) => [it.key, it.status]), [['k4', 'sending']]);
  closeOutbox();
});

test('matching a stored message: the key where the backend gives one, else newer text', () => {
  const item = { key: 'k', content: 'ok', sinceId: 10 };
  const cases = [
    [{ id: 11, user_id: ME, content: 'ok', client_key: 'k' }, true],
    [{ id: 11, user_id: ME, content: 'ok', client_key: 'other' }, false],
    [{ id: 11, user_id: ME, content: 'ok' }, true],
    [{ id: 10, user_id: ME, content: 'ok' }, false],
    [{ id: 11, user_id: ME + 1, content: 'ok' }, false],
    [{ id: 11, user_id: ME, content: 'ok ' }, false],
    [{ id: 12, user_id: String(ME), content: 'x', client_key: 'k' }, true],
  ];
  for (const [message, match] of cases) assert.equal(findArrival([message], item, ME) === message, match, JSON.stringify(message));
  assert.equal(findArrival(null, item, ME), null);
});
