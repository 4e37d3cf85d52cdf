// The user's live WebSocket: one per sign-in, resumed after a drop from the
// last sequence number seen, reconnected with a doubling delay.
import { hooks } from '../core/hooks.js';
import { BASE } from '../core/config.js';
import { noteSocket } from '../core/connectivity.js';
import { state } from '../state.js';
import { acceptLiveEvent, liveCursor } from '../data/live-cursor.js';
import { showToast } from '../ui/toast.js';

const WS_BACKOFF_START_MS = 1000;
const WS_BACKOFF_MAX_MS = 30000;

let reconnectTimer = null;
let backoffMs = WS_BACKOFF_START_MS;

// Close codes after which the server is not asked again.
function isFinalRefusal(code) {
  return code === 1008 || code === 1011 || code >= 4000;
}

export function connectWebSocket() {
  if (!state.currentUser) return;
  const existing = state.ws;
  if (existing) {
    if (existing.readyState === WebSocket.OPEN || existing.readyState === WebSocket.CONNECTING) return;
    try { existing.close(); } catch (e) { /* already closing */ }
    state.ws = null;
  }
  if (reconnectTimer) { clearTimeout(reconnectTimer); reconnectTimer = null; }
  let url = (window.location.protocol === 'https:' ? 'wss' : 'ws') + '://' + window.location.host + BASE +
    '/ws/user/' + encodeURIComponent(String(state.currentUser.id));
  if (state.wsHasConnectedBefore && liveCursor() > 0) url += '?resume_from=' + liveCursor();
  const ws = new WebSocket(url);
  state.ws = ws;
  ws.onopen = () => {
    if (state.ws !== ws) return;
    const reopened = state.wsHasConnectedBefore === true;
    state.wsHasConnectedBefore = true;
    backoffMs = WS_BACKOFF_START_MS;
    noteSocket(true);
    if (reopened) hooks.catchUp();
  };
  ws.onmessage = (msg) => {
    if (state.ws !== ws) return;
    handleSocketMessage(ws, msg.data);
  };
  ws.onclose = (ev) => {
    if (state.ws !== ws) return;
    state.ws = null;
    if (!hooks.isStarted() || !state.currentUser) return;
    noteSocket(false);
    if (isFinalRefusal(ev.code)) {
      showToast('Connection closed: ' + (ev.reason ? ev.reason : 'code ' + ev.code), 'error');
      return;
    }
    scheduleReconnect();
  };
}

function scheduleReconnect() {
  if (reconnectTimer) return;
  const delay = backoffMs;
  backoffMs = Math.min(delay * 2, WS_BACKOFF_MAX_MS);
  reconnectTimer = setTimeout(() => {
    reconnectTimer = null;
    connectWebSocket();
  }, delay);
}

// Closes the socket for good (sign-out): no reconnect follows.
export function closeWebSocket() {
  if (reconnectTimer) { clearTimeout(reconnectTimer); reconnectTimer = null; }
  backoffMs = WS_BACKOFF_START_MS;
  const ws = state.ws;
  state.ws = null;
  if (ws) {
    try { ws.close(); } catch (e) { /* already closed */ }
  }
}

function handleSocketMessage(ws, data) {
  let ev;
  try {
    ev = JSON.parse(data);
  } catch (e) {
    console.warn('Dropped a WebSocket message that is not JSON');
    return;
  }
  // An event already applied (a resume's replay meeting the live stream) is dropped.
  if (!acceptLiveEvent(ev)) return;
  if (ev.type === 'ping') {
    if (ws.readyState === WebSocket.OPEN) ws.send(JSON.stringify({ type: 'pong' }));
    return;
  }
  hooks.onLiveEvent(ev);
}

export function socketOpen() {
  return !!(state.ws && state.ws.readyState === WebSocket.OPEN);
}

export function sendOnSocket(payload) {
  if (socketOpen()) state.ws.send(JSON.stringify(payload));
}
