// Where the dashboard talks to: the public base path and the JSON-RPC path,
// both from the page's meta elements.

export function trimTrailingSlashes(text) {
  return String(text ?? '').replace(/\/+$/, '');
}

export function readConfig(doc) {
  const meta = (name) => doc.querySelector(`meta[name="${name}"]`);
  const base = meta('base-path');
  const rpc = meta('rpc-path');
  return {
    BASE_PATH: base ? trimTrailingSlashes(base.getAttribute('content')) : '',
    RPC_PATH: rpc ? rpc.getAttribute('content') : '/rpc',
  };
}

// The page's static first state (?baseline=1) starts no script.
export function isBaseline(search) {
  return /(?:^|[?&])baseline=1(?:&|$)/.test(search);
}
