// js/huddle.js: the chat page's huddle module, published as the global
// `HuddleManager` (see manager.js). It talks to the backend through the chat
// client's own `rpc` (same relay, same credentials) and reads who is signed
// in from the chat client's state; both exist by the time anyone joins.
import { readBasePath } from '../shared/config.js';
import { createRpc } from '../shared/http.js';
import { createSlidingToaster } from '../shared/toast.js';
import { createHuddleManager } from './manager.js';

const RPC_TIMEOUT_MS = 45000;
const base = readBasePath();
const ownRpc = createRpc({ url: () => `${base}/rpc`, timeoutMs: RPC_TIMEOUT_MS });
const rpc = (method, params) => (typeof window.rpc === 'function' ? window.rpc(method, params) : ownRpc(method, params));
const currentUserId = () => (window.state && window.state.currentUser ? window.state.currentUser.id : null);
const notify = createSlidingToaster(() => document.body);

window.HuddleManager = createHuddleManager({ rpc, currentUserId, base, notify });
