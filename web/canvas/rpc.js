// JSON-RPC through this service's /rpc relay, as the chat client calls it,
// with a shorter bound on the wait: a save that never answers must say so.
import { rpc as relay } from '../chat/rpc.js';

export const RPC_TIMEOUT_MS = 15000;

export function rpc(method, params) {
  return relay(method, params, { timeoutMs: RPC_TIMEOUT_MS });
}
