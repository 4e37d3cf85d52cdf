// The relay call's bound on its wait, and how a JSON-RPC error surfaces.
import { test } from 'node:test';
import assert from 'node:assert/strict';

globalThis.document = { querySelector: () => null };
globalThis.window = { localStorage: { getItem: () => null } };
const { rpc } = await import('./rpc.js');

function answering(reply) {
  return async () => ({ json: async () => reply });
}

test('a call that gets no answer fails after its bound and aborts the request', async () => {
  let aborted = false;
  globalThis.fetch = (url, options) => new Promise((resolve, reject) => {
    options.signal.addEventListener('abort', () => { aborted = true; reject(options.signal.reason); });
  });
  // Node does not wait for the abort timer on its own: hold the loop open.
  const holdOpen = setTimeout(() => {}, 5000);
  try {
    await assert.rejects(rpc('message.list', {}, { timeoutMs: 20 }), { message: 'no answer within 0.02 s' });
  } finally {
    clearTimeout(holdOpen);
  }
  assert.equal(aborted, true);
});

test('results and errors of the reply', async () => {
  globalThis.fetch = answering({ jsonrpc: '2.0', id: 1, result: { ok: true } });
  assert.deepEqual(await rpc('user.me'), { ok: true });
  globalThis.fetch = answering({ jsonrpc: '2.0', id: 1, error: { code: -32000, message: 'Not allowed' } });
  await assert.rejects(rpc('channel.leave', { channel_id: 1 }), { message: 'Not allowed' });
});
