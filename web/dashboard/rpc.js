// JSON-RPC calls to the page's rpc-path, each bounded by a time-out.
import { createRpc } from '../shared/http.js';
import { config } from './state.js';

const RPC_TIMEOUT_MS = 15000;

// Until the status widget reports, the dot follows the dashboard's own calls.
const markConnected = (connected) => {
  if (window._connectionStatusState !== undefined) return;
  const dot = document.getElementById('status-dot');
  if (dot) dot.className = connected ? 'status-dot' : 'status-dot disconnected';
};

export const rpcCall = createRpc({ url: () => config.RPC_PATH, timeoutMs: RPC_TIMEOUT_MS, onReachable: markConnected });
