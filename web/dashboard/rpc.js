// JSON-RPC calls to the page's rpc-path, each bounded by a time-out.
import { config } from './state.js';

const RPC_TIMEOUT_MS = 15000;
let nextId = 1;

// Until the status widget reports, the dot follows the dashboard's own calls.
function markConnected(connected) {
  if (window._connectionStatusState !== undefined) return;
  const dot = document.getElementById('status-dot');
  if (dot) dot.className = connected ? 'status-dot' : 'status-dot disconnected';
}

function timeoutSignal() {
  return typeof AbortSignal !== 'undefined' && AbortSignal.timeout ? AbortSignal.timeout(RPC_TIMEOUT_MS) : undefined;
}

export async function rpcCall(method, params) {
  const body = JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params: params || {} });
  let response;
  try {
    response = await fetch(config.RPC_PATH, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body,
      signal: timeoutSignal(),
    });
  } catch (error) {
    if (error && error.name === 'TimeoutError') throw new Error(`no answer within ${RPC_TIMEOUT_MS / 1000} s`);
    if (String(error && error.message).includes('fetch')) markConnected(false);
    throw error;
  }
  let answer;
  try {
    answer = await response.json();
  } catch {
    // A router's error page rather than a JSON-RPC answer.
    throw new Error(`HTTP ${response.status}`);
  }
  markConnected(true);
  if (answer && answer.error) {
    throw new Error(answer.error.message || JSON.stringify(answer.error));
  }
  return answer ? answer.result : undefined;
}
