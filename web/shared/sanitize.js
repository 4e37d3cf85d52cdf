// @ts-check
// The last step before user markup goes into a page. DOMPurify's HTML
// profile, less what could restyle or cover the page around the text: no
// <style> elements, no style attributes, and of class names only those the
// markdown renderer itself gives (a page's own classes, such as a framework's
// fixed-position helpers, could lift a message out of its card).
const RENDERER_CLASSES = /^(hljs(-[\w-]+)?|[a-z]+_+|language-[^\s]+|mention|canvas-card(-title)?|mermaid(-container)?|markdown-long(-[a-z]+)?|bi(-[\w-]+)?)$/;

export const PURIFY_HTML = Object.freeze({
  USE_PROFILES: { html: true },
  ADD_ATTR: ['target'],
  FORBID_TAGS: ['style'],
  FORBID_ATTR: ['style'],
});

export const purifierLoaded = () =>
  typeof DOMPurify !== 'undefined' && typeof DOMPurify.sanitize === 'function';

export const keepRendererClasses = (value) =>
  String(value).split(/\s+/).filter((name) => RENDERER_CLASSES.test(name)).join(' ');

const filterClass = (node, data) => {
  if (data.attrName !== 'class') return;
  data.attrValue = keepRendererClasses(data.attrValue);
  if (!data.attrValue) data.keepAttr = false;
};

// Markup text or a node (a fragment with `RETURN_DOM_FRAGMENT`) to clean
// markup; `extra` adds DOMPurify settings for this call.
export const sanitizeHtml = (markup, extra = {}) => {
  DOMPurify.addHook('uponSanitizeAttribute', filterClass);
  try {
    return DOMPurify.sanitize(markup, { ...PURIFY_HTML, ...extra });
  } finally {
    DOMPurify.removeHook('uponSanitizeAttribute');
  }
};
