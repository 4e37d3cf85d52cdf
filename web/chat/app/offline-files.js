// The chat's service worker (web/chat-worker/) keeps the built-in files for
// the next visit. Registered once the page is drawn, so it never competes
// with the first paint; a browser that offers no workers, or refuses this
// one (private modes, policies), loads everything from the network as before.
import { BASE } from '../core/config.js';

export function registerChatWorker() {
  const workers = navigator.serviceWorker;
  if (!workers) return;
  workers.register(`${BASE}/chat-worker.js`, { scope: `${BASE}/` }).catch(() => { /* refused: nothing kept */ });
}
