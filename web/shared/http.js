// @ts-check
// Calls over fetch, each bounded: JSON-RPC to the relay and GET of a JSON
// document (health checks, static descriptions). Each page gives its own
// bound; a call that outlives it fails with "no answer within N s".

const timedOut = (error, timeoutMs) =>
  (error && error.name === 'TimeoutError' ? new Error(`no answer within ${timeoutMs / 1000} s`) : error);

const boundedFetch = async (url, init, timeoutMs) => {
  try {
    return await fetch(url, { ...init, signal: AbortSignal.timeout(timeoutMs) });
  } catch (error) {
    throw timedOut(error, timeoutMs);
  }
};

// Any request, failing with "no answer within N s" after its bound.
export const fetchWithin = (input, init, timeoutMs) => boundedFetch(input, init, timeoutMs);

// A router's error page is not JSON: it fails with its HTTP status.
const jsonOf = async (response) => {
  try {
    return await response.json();
  } catch {
    throw new Error(`HTTP ${response.status}`);
  }
};

// GET of a JSON document; a status other than 2xx fails with "HTTP <status>",
// a body that is not JSON reads as null.
export const getJson = async (url, { timeoutMs, cache = 'no-store' }) => {
  const response = await boundedFetch(url, { method: 'GET', cache }, timeoutMs);
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  try {
    return await response.json();
  } catch {
    return null;
  }
};

// A JSON-RPC caller. `url()` and `headers()` are read at each call;
// `onReachable(true|false)` hears whether the relay answered at all.
/**
 * @param {{ url: () => string, timeoutMs: number, headers?: () => Record<string, string>,
 *           onReachable?: (reachable: boolean) => void }} options
 */
export const createRpc = ({ url, timeoutMs, headers = () => ({}), onReachable = () => {} }) => {
  let nextId = 1;
  return async (method, params, { timeoutMs: bound = timeoutMs } = {}) => {
    const body = JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params: params || {} });
    let response;
    try {
      response = await boundedFetch(url(), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', ...headers() },
        body,
      }, bound);
    } catch (error) {
      if (error instanceof TypeError) onReachable(false);
      throw error;
    }
    const reply = await jsonOf(response);
    onReachable(true);
    if (reply && reply.error) {
      /** @type {Error & { code?: number, data?: unknown }} */
      const failure = new Error(reply.error.message != null ? String(reply.error.message) : JSON.stringify(reply.error));
      // The backend's code and data, for callers that act on them: "method not
      // found" told from a refusal; a refused save carries the current state.
      if (Number.isInteger(reply.error.code)) failure.code = reply.error.code;
      if (reply.error.data !== undefined) failure.data = reply.error.data;
      throw failure;
    }
    return reply ? reply.result : undefined;
  };
};
