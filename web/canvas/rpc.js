// JSON-RPC through this service's /rpc relay, as the chat client calls it,
// with a bound on the wait: a save that never answers must say so.
import { rpc as relay } from '../chat/rpc.js';

export const RPC_TIMEOUT_MS = 15000;

export function rpc(method, params) {
  let timer;
  const deadline = new Promise(function (resolve, reject) {
    timer = setTimeout(function () { reject(new Error('no answer within ' + RPC_TIMEOUT_MS / 1000 + ' s')); }, RPC_TIMEOUT_MS);
  });
  return Promise.race([relay(method, params), deadline]).finally(function () { clearTimeout(timer); });
}
