// The offline notice: a banner over the channel view while the service
// cannot be reached, and the sidebar's presence line. When the connection
// comes back the outbox sends what waits.
import { isOnline, onConnectivityChange } from '../core/connectivity.js';
import { flushOutbox } from '../composer/outbox.js';
import { rpc } from '../core/rpc.js';
import { connectWebSocket, socketOpen } from '../live/socket.js';
import { $ } from '../ui/dom.js';

const BANNER_ID = 'offline-banner';

function showBanner() {
  if ($(BANNER_ID)) return;
  const panel = $('main-panel');
  if (!panel) return;
  const banner = document.createElement('div');
  banner.id = BANNER_ID;
  banner.className = 'offline-banner';
  banner.setAttribute('role', 'status');
  const text = document.createElement('span');
  text.textContent = 'You are offline. Messages will be sent when the connection returns.';
  const retry = document.createElement('button');
  retry.type = 'button';
  retry.className = 'modal-btn';
  retry.textContent = 'Retry now';
  retry.addEventListener('click', retryNow);
  banner.append(text, retry);
  panel.insertBefore(banner, panel.firstChild);
}

function hideBanner() {
  const banner = $(BANNER_ID);
  if (banner) banner.remove();
}

export function showPresence(online) {
  const line = document.querySelector('#sidebar-user .sidebar-user-status');
  if (!line) return;
  line.textContent = online ? 'Online' : 'Offline';
  line.classList.toggle('offline', !online);
}

// Asks again at once: the socket, the outbox, and one small call whose
// answer tells that the service is reachable even when nothing waits.
export function retryNow() {
  if (!socketOpen()) connectWebSocket();
  flushOutbox(true);
  rpc('user.me').catch(() => { /* still offline: the banner stays */ });
}

function onChange(online) {
  if (online) hideBanner();
  else showBanner();
  showPresence(online);
  if (online) flushOutbox(true);
}

onConnectivityChange(onChange);

// The browser tells when its network comes back: no need to wait for the
// socket's next reconnect attempt.
export function onBrowserOnline() {
  if (!isOnline() || !socketOpen()) retryNow();
}
