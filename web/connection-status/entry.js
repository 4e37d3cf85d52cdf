// The connection status widget: window.startConnectionStatusPoller starts (or
// restarts) the page's one poller, window._connectionStatusPollNow runs a
// check at once, window._connectionStatusState holds the current state.
import { createPoller } from './poller.js';

let current = null;

window.startConnectionStatusPoller = function startConnectionStatusPoller(options = {}) {
  if (current) current.stop();
  current = createPoller(options);
  current.start();
};

window._connectionStatusPollNow = function _connectionStatusPollNow() {
  if (current) current.check();
};
