// The chat's service worker, served as <base>/chat-worker.js with the pages
// as its scope. It keeps the built-in files (<base>/static/...) in Cache
// Storage, one cache per router tag, and a page's requests for them are
// answered from there, so that a returning visit neither revalidates each
// file nor waits for the network before compiling. Everything else goes to
// the network untouched.
//
// Where the browser offers static routes (Chromium), it answers those
// requests from Cache Storage itself, without this worker's code, and a file
// that is not kept comes from the network; elsewhere the fetch handler below
// does the same.
//
// No mixing of versions: each page load asks the router for the current tag
// (one conditional request beside the page's own), and the page is answered
// only once every kept generation of another tag is gone, so its files come
// from the cache of its tag or from the network. A new tag (an upgrade) starts
// a new cache, filled after the page is answered; a router that sends no tag,
// or a question that fails, leaves nothing kept. When anything here fails,
// the request goes to the network as it would without the worker. A page
// load the service does not answer gets the worker's own page, which says so
// and loads the page again (offline-page.js).
import { fetchWithin } from '../shared/http.js';
import { answerTag, cacheName, PAGE_FILES, TAG_PROBE, tagOfCache } from './generations.js';
import { isUnreachable, offlinePage } from './offline-page.js';

// The tag question is one small answer; keeping the page's files fetches
// about 4 MB; a page's request passed on keeps a bound as long as a slow
// link needs for the largest of them.
const TAG_TIMEOUT_MS = 10000;
const KEEP_TIMEOUT_MS = 120000;
const PASS_ON_TIMEOUT_MS = 300000;
const passOn = (request) => fetchWithin(request, {}, PASS_ON_TIMEOUT_MS);

const scope = new URL(self.registration.scope);
const staticRoot = new URL('static/', scope).pathname;
const staticUrl = (file) => new URL(file, new URL(staticRoot, scope)).href;

// The tag each page load was given, by the page's client id. Lost when the
// browser stops the worker: the files of such a page then come from the
// network.
const tagByClient = new Map();

// The tag the router named last. A fill of an older generation that is still
// running stops writing once a newer one is known.
let latestTag = null;

// The tag of the newest kept cache, null for none.
async function keptTag() {
  for (const name of (await caches.keys()).reverse()) {
    const tag = tagOfCache(name);
    if (tag) return tag;
  }
  return null;
}

// Drops every kept generation but the one of `tag` (all of them for null).
async function dropOtherGenerations(tag) {
  for (const name of await caches.keys()) {
    const other = tagOfCache(name);
    if (other && other !== tag) await caches.delete(name);
  }
}

// The router's current tag, asked with the kept one: 304 keeps it, a whole
// file names another (kept as the first file of its generation, once the
// other generations are gone). No tag, or no answer, drops them all.
async function askCurrentTag() {
  const kept = await keptTag();
  const headers = kept ? { 'If-None-Match': `"${kept}"` } : {};
  const answer = await fetchWithin(staticUrl(TAG_PROBE), { headers, cache: 'no-store', credentials: 'same-origin' }, TAG_TIMEOUT_MS);
  const tag = answer.status === 304 ? kept : (answer.ok ? answerTag(answer.headers) : null);
  latestTag = tag;
  await dropOtherGenerations(tag);
  if (tag && tag !== kept) await (await caches.open(cacheName(tag))).put(staticUrl(TAG_PROBE), answer);
  return tag;
}

async function currentTag() {
  try {
    return await askCurrentTag();
  } catch {
    latestTag = null;
    await dropOtherGenerations(null).catch(() => { /* Cache Storage refused: nothing to drop */ });
    return null;
  }
}

// Whether an answer belongs in the generation of `tag`: a file of that tag,
// or a file this binary does not have (the page names an optional one; the
// router puts no tag on a 404).
const keepable = (answer, tag) => (answer.ok && answerTag(answer.headers) === tag) || answer.status === 404;

// The page's files of one tag, all or none.
async function keepPageFiles() {
  const answers = await Promise.all(PAGE_FILES.map((file) => fetchWithin(staticUrl(file), { cache: 'no-cache', credentials: 'same-origin' }, KEEP_TIMEOUT_MS)));
  const tags = new Set(answers.filter((a) => a.status !== 404).map((a) => (a.ok ? answerTag(a.headers) : null)));
  const [tag] = tags;
  if (tags.size !== 1 || !tag) return;    // no tags, a failure, or an upgrade midway: kept after a page load instead
  if (latestTag && latestTag !== tag) return;   // a page load has learnt of a newer one meanwhile
  latestTag = tag;
  await dropOtherGenerations(tag);
  const cache = await caches.open(cacheName(tag));
  if (latestTag !== tag) return;
  await Promise.all(answers.map((answer, i) => cache.put(staticUrl(PAGE_FILES[i]), answer)));
}

// After a page load: the page's files the generation of `tag` lacks, each
// kept when it is of that tag (an upgrade midway leaves it to the next load).
async function completeGeneration(tag) {
  const cache = await caches.open(cacheName(tag));
  if (latestTag !== tag) return;
  const kept = new Set((await cache.keys()).map((request) => request.url));
  const missing = PAGE_FILES.map(staticUrl).filter((url) => !kept.has(url));
  await Promise.all(missing.map(async (url) => {
    const answer = await fetchWithin(url, { cache: 'no-cache', credentials: 'same-origin' }, KEEP_TIMEOUT_MS);
    if (keepable(answer, tag) && latestTag === tag) await cache.put(url, answer);
  }));
}

// Chromium answers the built-in files from Cache Storage without starting
// this worker; a file no cache holds comes from the network. Only the
// current tag's generation is ever kept when a page is answered, so no
// route names a tag. Every other request but a page load (the calls,
// attachments) goes to the network without passing through the worker
// either; a separate rule, so that a browser refusing it keeps the first.
async function routeRequests(event) {
  if (typeof event.addRoutes !== 'function') return;
  const pathname = `${staticRoot.replace(/[\\:*+?(){}]/g, '\\$&')}*`;
  await event.addRoutes({ condition: { urlPattern: { pathname }, requestMethod: 'GET' }, source: 'cache' });
  await event.addRoutes({ condition: { not: { requestMode: 'navigate' } }, source: 'network' });
}

// The kept file of this tag, else the network's, kept when it is of this tag
// (the page reads it while it is being stored).
async function fromGeneration(event, tag) {
  const cache = await caches.open(cacheName(tag));
  const kept = await cache.match(event.request, { ignoreSearch: true, ignoreVary: true });
  if (kept) return kept;
  const answer = await passOn(event.request);
  if (keepable(answer, tag)) {
    event.waitUntil(cache.put(event.request, answer.clone()).catch(() => { /* kept next time */ }));
  }
  return answer;
}

async function staticFile(event) {
  const tag = await tagByClient.get(event.clientId);   // never rejects: null when unknown
  if (!tag) return passOn(event.request);
  try {
    return await fromGeneration(event, tag);
  } catch {
    return passOn(event.request);
  }
}

// The page, once the generations of other tags are gone (its files must not
// be answered from them); when the service does not answer, the worker's own
// page that says so and tries again.
async function pageLoad(event, tag) {
  const [preloaded] = await Promise.all([Promise.resolve(event.preloadResponse).catch(() => null), tag]);
  let answer = null;
  try {
    answer = preloaded || await passOn(event.request);
  } catch {
    // no answer at all: the router is down too, or the network is
  }
  return isUnreachable(answer) ? offlinePage(event.request.url) : answer;
}

// Forgets the tags of pages that are gone, except the one loading now.
async function forgetClosedPages(loading) {
  const open = new Set((await self.clients.matchAll({ includeUncontrolled: true })).map((client) => client.id));
  for (const id of tagByClient.keys()) if (id !== loading && !open.has(id)) tagByClient.delete(id);
}

self.addEventListener('install', (event) => {
  event.waitUntil(routeRequests(event).catch(() => { /* answered by the fetch handler instead */ }).then(() => self.skipWaiting()));
});

// The files are kept once the worker is active, not during its install:
// Chromium compiles scripts kept during an install at once into a full code
// cache, which made every later start slower than the network's copies
// (measured); kept afterwards, each gets a code cache of what ran, on its
// first use. The activation does not wait for them (a page load would).
self.addEventListener('activate', (event) => {
  keepPageFiles().catch(() => { /* kept after a page load instead */ });
  event.waitUntil((async () => {
    if (self.registration.navigationPreload) await self.registration.navigationPreload.enable();
  })().catch(() => { /* the page loads through the worker instead */ }));
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  if (request.mode === 'navigate') {
    const tag = currentTag();   // never rejects: null when unknown
    if (event.resultingClientId) tagByClient.set(event.resultingClientId, tag);
    event.respondWith(pageLoad(event, tag));
    event.waitUntil(tag.then(async (known) => {
      if (event.resultingClientId) await forgetClosedPages(event.resultingClientId);
      if (known) await completeGeneration(known);
    }).catch(() => { /* kept after the next page load */ }));
    return;
  }
  if (!new URL(request.url).pathname.startsWith(staticRoot)) return;
  event.respondWith(staticFile(event));
});
