// The status dot in the chat page's corner: js/connection-status.js polls
// this service's /health and pings the backend at the page's JSON-RPC path.
// Nothing polls on the static first state (?baseline=1), nor on a host page
// that embeds the client without the dot.
import { isBaseline, readBasePath, readRpcPath } from '../../shared/config.js';
import { createRpc } from '../../shared/http.js';

const DOT_ID = 'conn-status-dot';
const CHECK_INTERVAL_MS = 5000;
// The poller counts a ping as failed after 5 s too; this bound ends the request.
const PING_TIMEOUT_MS = 5000;

export const startStatusDot = () => {
  if (isBaseline(window.location.search) || !document.getElementById(DOT_ID)) return;
  if (typeof window.startConnectionStatusPoller !== 'function') return;
  const ping = createRpc({ url: () => readRpcPath(), timeoutMs: PING_TIMEOUT_MS });
  window.startConnectionStatusPoller({
    healthUrl: `${readBasePath()}/health`,
    dotId: DOT_ID,
    labelId: 'conn-status-label',
    intervalMs: CHECK_INTERVAL_MS,
    pingFn: () => ping('system.ping'),
  });
};
