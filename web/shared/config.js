// @ts-check
// Where a page talks to: the base path and the JSON-RPC path from the page's
// meta elements, and whether the page was asked for its static first state.

export const trimTrailingSlashes = (text) => String(text ?? '').replace(/\/+$/, '');

const metaContent = (doc, name) => {
  const meta = doc.querySelector(`meta[name="${name}"]`);
  return meta ? meta.getAttribute('content') : null;
};

// The base path under which the service is mounted: the page's meta element,
// else a host's `window.COLLAB_BASE` (an embedding page), else the root.
export const readBasePath = (doc = document, win = globalThis) => {
  const fromMeta = metaContent(doc, 'base-path');
  if (fromMeta) return trimTrailingSlashes(fromMeta);
  if (typeof win.COLLAB_BASE === 'string') return trimTrailingSlashes(win.COLLAB_BASE);
  return '';
};

export const readRpcPath = (doc = document) => metaContent(doc, 'rpc-path') || '/rpc';

export const readConfig = (doc = document, win = globalThis) => ({
  BASE_PATH: readBasePath(doc, win),
  RPC_PATH: readRpcPath(doc),
});

// The page's static first state (?baseline=1) starts no script.
export const isBaseline = (search) => /(?:^|[?&])baseline=1(?:&|$)/.test(String(search ?? ''));
