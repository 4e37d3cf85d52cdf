// JSON-RPC to the backend through this service's /rpc relay, with the
// browser's stored bearer token when there is one.
import { createRpc } from '../../shared/http.js';
import { BASE } from './config.js';

const TOKEN_KEYS = ['vorn_os_jwt', 'vorn_os_session_token'];

// Longer than the service's own limit on a backend exchange (30 s by
// default), so its 502 "Backend timed out" normally arrives first; this
// bound covers a router or network that never answers.
export const RPC_TIMEOUT_MS = 45000;

const bearerToken = () => {
  try {
    for (const key of TOKEN_KEYS) {
      const value = window.localStorage.getItem(key);
      if (value) return value;
    }
  } catch { /* storage unavailable: no token */ }
  return null;
};

const authorization = () => {
  const token = bearerToken();
  return token ? { Authorization: `Bearer ${token}` } : {};
};

export const rpc = createRpc({ url: () => `${BASE}/rpc`, timeoutMs: RPC_TIMEOUT_MS, headers: authorization });
