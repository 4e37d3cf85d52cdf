// Which generation of the built-in files a response belongs to. The router
// tags every built-in file with a tag of the installed binary (an ETag, weak
// when the answer was compressed); one Cache Storage cache holds one tag's
// files, so an upgrade swaps every file at once.

export const CACHE_PREFIX = 'vorn-static-';

// The tag of an ETag header value: `"abc"` and `W/"abc"` give `abc`; no
// header or another form gives null (a router without tags: nothing kept).
export function tagOf(etag) {
  const match = /^(?:W\/)?"([0-9A-Za-z_-]+)"$/.exec(String(etag ?? '').trim());
  return match ? match[1] : null;
}

// The tag of an answer: the router's label (ETag), and only when the process
// that sent the file names the same one as its own (X-Vorn-Static-Tag, when
// the service sends it): a file of another binary (an old process answering
// during an upgrade) belongs to no generation.
export function answerTag(headers) {
  const tag = tagOf(headers.get('ETag'));
  const own = headers.get('X-Vorn-Static-Tag');
  return tag && (own === null || own === tag) ? tag : null;
}

export const cacheName = (tag) => CACHE_PREFIX + tag;

// The tag a cache name stands for, null for caches that are not ours.
export const tagOfCache = (name) => (name.startsWith(CACHE_PREFIX) ? name.slice(CACHE_PREFIX.length) : null);

// The chat page's built-in files in the order its head names them, kept once
// the worker is active and completed after each page load. Where the
// browser routes the built-in files itself, the others come from the network.
export const PAGE_FILES = [
  'css/bootstrap-icons.min.css',
  'css/github-dark.min.css',
  'js/marked.min.js',
  'js/purify.min.js',
  'js/highlight.min.js',
  'js/mermaid.min.js',
  'js/vendor/livekit-client.min.js',
  'js/huddle.js',
  'js/chat-app.js',
  'js/bootstrap.bundle.min.js',
  'js/connection-status.js',
  // As the icon style sheet names it: kept files are found by their whole
  // address, query included.
  'css/fonts/bootstrap-icons.woff2?e34853135f9e39acf64315236852cd5a',
];

// The file asked for to learn the router's current tag at each page load
// (a 304 of a few hundred bytes when the kept files are current).
export const TAG_PROBE = 'js/connection-status.js';
