// JSON-RPC to the backend through this service's /rpc relay.
import { BASE } from './config.js';

const TOKEN_KEYS = ['vorn_os_jwt', 'vorn_os_session_token'];

// Longer than the service's own limit on a backend exchange (30 s by
// default), so its 502 "Backend timed out" normally arrives first; this
// bound covers a router or network that never answers.
export const RPC_TIMEOUT_MS = 45000;

function bearerToken() {
  try {
    for (let i = 0; i < TOKEN_KEYS.length; i++) {
      const value = window.localStorage.getItem(TOKEN_KEYS[i]);
      if (value) return value;
    }
  } catch (e) { /* storage unavailable: no token */ }
  return null;
}

export function rpc(method, params, { timeoutMs = RPC_TIMEOUT_MS } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  const token = bearerToken();
  if (token) headers.Authorization = 'Bearer ' + token;
  return fetch(BASE + '/rpc', {
    method: 'POST',
    headers: headers,
    body: JSON.stringify({ jsonrpc: '2.0', method: method, params: params || {}, id: 1 }),
    signal: AbortSignal.timeout(timeoutMs)
  }).catch(function (err) {
    if (err && err.name === 'TimeoutError') throw new Error('no answer within ' + timeoutMs / 1000 + ' s');
    throw err;
  }).then(function (response) {
    return response.json();
  }).then(function (reply) {
    if (reply && reply.error) {
      throw new Error(reply.error.message != null ? String(reply.error.message) : JSON.stringify(reply.error));
    }
    return reply ? reply.result : undefined;
  });
}
