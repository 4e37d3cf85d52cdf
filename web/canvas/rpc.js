// JSON-RPC through this service's /rpc relay, with a shorter bound on the
// wait than the chat's: a save that never answers must say so.
import { readBasePath } from '../shared/config.js';
import { createRpc } from '../shared/http.js';

export const RPC_TIMEOUT_MS = 15000;

const base = readBasePath();

export const rpc = createRpc({ url: () => `${base}/rpc`, timeoutMs: RPC_TIMEOUT_MS });
