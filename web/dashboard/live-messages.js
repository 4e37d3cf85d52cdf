// The messages tab's live feed over the signed-in user's own socket
// (/ws/user/{id}, the service's one WebSocket route): its events are
// filtered to the channel shown. The user hears only channels they are in;
// others still come with the 10 s refresh, and the status line says which.
// A dropped socket is opened again with a doubling delay, and the list is
// reloaded then to catch up.
import { rpcCall } from './rpc.js';
import { config } from './state.js';

const BACKOFF_START_MS = 1000;
const BACKOFF_MAX_MS = 30000;

let socket = null;
let userId = null;
let retryTimer = null;
let backoffMs = BACKOFF_START_MS;
let handlers = null;   // { onEvent(ev), onState(open), onReopen() }
let everOpen = false;

async function signedInUser() {
  if (userId !== null) return userId;
  const me = await rpcCall('user.me', {});
  const id = me && me.user ? Number(me.user.id) : NaN;
  if (!Number.isFinite(id)) throw new Error('no signed-in user');
  userId = id;
  return id;
}

export const liveUserId = () => userId;

function scheduleRetry() {
  if (retryTimer || !handlers) return;
  const delay = backoffMs;
  backoffMs = Math.min(delay * 2, BACKOFF_MAX_MS);
  retryTimer = setTimeout(() => { retryTimer = null; connect(); }, delay);
}

async function connect() {
  if (!handlers || socket) return;
  let id;
  try {
    id = await signedInUser();
  } catch {
    if (handlers) handlers.onState(false);
    scheduleRetry();
    return;
  }
  if (!handlers || socket) return;
  const proto = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  const ws = new WebSocket(`${proto}//${window.location.host}${config.BASE_PATH}/ws/user/${encodeURIComponent(id)}`);
  socket = ws;
  ws.onopen = () => {
    if (socket !== ws || !handlers) return;
    backoffMs = BACKOFF_START_MS;
    handlers.onState(true);
    if (everOpen) handlers.onReopen();
    everOpen = true;
  };
  ws.onmessage = (event) => {
    if (socket !== ws || !handlers || typeof event.data !== 'string') return;
    let ev;
    try { ev = JSON.parse(event.data); } catch { return; }
    if (!ev || typeof ev !== 'object') return;
    if (ev.type === 'ping') { ws.send(JSON.stringify({ type: 'pong' })); return; }
    handlers.onEvent(ev);
  };
  ws.onclose = () => {
    if (socket !== ws) return;
    socket = null;
    if (!handlers) return;
    handlers.onState(false);
    scheduleRetry();
  };
}

// Starts the feed (once; later calls change nothing but the handlers).
export function startLiveMessages(next) {
  handlers = next;
  connect();
}

export const liveOpen = () => !!socket && socket.readyState === WebSocket.OPEN;

export function stopLiveMessages() {
  handlers = null;
  everOpen = false;
  backoffMs = BACKOFF_START_MS;
  if (retryTimer) { clearTimeout(retryTimer); retryTimer = null; }
  const old = socket;
  socket = null;
  if (old) {
    old.onopen = old.onmessage = old.onclose = old.onerror = null;
    old.close();
  }
}
