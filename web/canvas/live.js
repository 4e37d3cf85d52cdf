// Hearing of saves made elsewhere while the canvas page is open. The page's
// own live socket hears "canvas.updated" for the open canvas, where the
// service relays that event; and while the page is visible it asks every
// POLL_MS whether the canvas changed (`onPoll()`), so a service or backend
// without the event still brings another person's save within seconds.
// Each time it opens it calls `onOpen()`: what was saved before it listened
// (since the page loaded, or while it was away) was not heard. After a drop
// it reconnects with a doubling delay (1 s up to 30 s).
const BACKOFF_START_MS = 1000;
const BACKOFF_MAX_MS = 30000;
const POLL_MS = 5000;

// Starts listening for `canvasId`; returns stop().
export function followCanvas({ base, userId, canvasId, onUpdated, onOpen, onPoll }) {
  let ws = null;
  let timer = null;
  let delay = BACKOFF_START_MS;
  let stopped = false;

  const connect = () => {
    timer = null;
    const url = (window.location.protocol === 'https:' ? 'wss' : 'ws') + '://' + window.location.host + base +
      '/ws/user/' + encodeURIComponent(String(userId));
    const socket = new WebSocket(url);
    ws = socket;
    socket.onopen = () => {
      delay = BACKOFF_START_MS;
      onOpen();
    };
    socket.onmessage = (msg) => {
      let ev;
      try { ev = JSON.parse(msg.data); } catch { return; }
      if (!ev || typeof ev !== 'object') return;
      if (ev.type === 'ping') { if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify({ type: 'pong' })); return; }
      if (ev.type === 'canvas.updated' && ev.canvas && Number(ev.canvas.id) === canvasId) onUpdated(ev.canvas);
    };
    socket.onclose = (ev) => {
      if (ws !== socket || stopped) return;
      ws = null;
      // Refused for good (policy, server error, the service's own codes).
      if (ev.code === 1008 || ev.code === 1011 || ev.code >= 4000) return;
      timer = setTimeout(connect, delay);
      delay = Math.min(delay * 2, BACKOFF_MAX_MS);
    };
  };
  if (userId != null) connect();
  const visible = () => document.visibilityState === 'visible';
  const poller = setInterval(() => { if (visible()) onPoll(); }, POLL_MS);
  const onVisible = () => { if (visible()) onPoll(); };
  document.addEventListener('visibilitychange', onVisible);
  return () => {
    stopped = true;
    clearInterval(poller);
    document.removeEventListener('visibilitychange', onVisible);
    if (timer) clearTimeout(timer);
    if (ws) { try { ws.close(); } catch { /* closing already */ } }
    ws = null;
  };
}
