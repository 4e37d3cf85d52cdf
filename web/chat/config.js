// The base path under which the service is mounted: the page's meta
// element, else a host's `window.COLLAB_BASE`.
export const BASE = (function () {
  const meta = document.querySelector('meta[name="base-path"]');
  const fromMeta = meta ? meta.getAttribute('content') : null;
  if (fromMeta) return fromMeta;
  if (typeof window.COLLAB_BASE === 'string') return window.COLLAB_BASE;
  return '';
})();
