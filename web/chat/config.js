export const BASE = (function () {
  var meta = document.querySelector('meta[name="base-path"]');
  var fromMeta = meta ? meta.getAttribute('content') : null;
  if (fromMeta) return fromMeta;
  if (typeof window.COLLAB_BASE === 'string') return window.COLLAB_BASE;
  return '';
})();
