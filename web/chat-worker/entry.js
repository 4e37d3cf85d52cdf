// The chat's service worker, served as <base>/chat-worker.js with the pages
// as its scope. It keeps the built-in files (<base>/static/...) in Cache
// Storage, one cache per router tag, and answers a page's requests for them
// from there, so that a returning visit neither revalidates each file nor
// waits for the network before compiling. Everything else goes to the
// network untouched.
//
// No mixing of versions: each page load asks the router for the current tag
// (one conditional request beside the page's own), and that page's files come
// only from the cache of that tag. A new tag (an upgrade) starts a new cache
// and drops the old ones; a router that sends no tag leaves every request to
// the network. When anything here fails, the request goes to the network as
// it would without the worker.
import { fetchWithin } from '../shared/http.js';
import { cacheName, PAGE_FILES, TAG_PROBE, tagOf, tagOfCache } from './generations.js';

// The tag question is one small answer; the install fetches the page's files
// (about 4 MB); a page's request passed on keeps a bound as long as a slow
// link needs for the largest of them.
const TAG_TIMEOUT_MS = 10000;
const INSTALL_TIMEOUT_MS = 120000;
const PASS_ON_TIMEOUT_MS = 300000;
const passOn = (request) => fetchWithin(request, {}, PASS_ON_TIMEOUT_MS);

const scope = new URL(self.registration.scope);
const staticRoot = new URL('static/', scope).pathname;
const staticUrl = (file) => new URL(file, new URL(staticRoot, scope)).href;

// The tag each page load was given, by the page's client id. Lost when the
// browser stops the worker: the files of such a page then come from the
// network.
const tagByClient = new Map();

// The tag of the newest kept cache, null for none.
async function keptTag() {
  for (const name of (await caches.keys()).reverse()) {
    const tag = tagOfCache(name);
    if (tag) return tag;
  }
  return null;
}

async function dropOtherGenerations(tag) {
  for (const name of await caches.keys()) {
    const other = tagOfCache(name);
    if (other && other !== tag) await caches.delete(name);
  }
}

// The router's current tag, asked with the kept one: 304 keeps it, a whole
// file names another (kept as the first file of its generation).
async function currentTag() {
  const kept = await keptTag();
  const headers = kept ? { 'If-None-Match': `"${kept}"` } : {};
  const answer = await fetchWithin(staticUrl(TAG_PROBE), { headers, cache: 'no-store', credentials: 'same-origin' }, TAG_TIMEOUT_MS);
  if (answer.status === 304) return kept;
  const tag = answer.ok ? tagOf(answer.headers.get('ETag')) : null;
  if (tag && tag !== kept) {
    await (await caches.open(cacheName(tag))).put(staticUrl(TAG_PROBE), answer);
    await dropOtherGenerations(tag);
  }
  return tag;
}

// Whether an answer belongs in the generation of `tag`: a file of that tag,
// or a file this binary does not have (the page names an optional one; the
// router puts no tag on a 404).
const keepable = (answer, tag) => (answer.ok && tagOf(answer.headers.get('ETag')) === tag) || answer.status === 404;

// Install: the page's files of one tag, all or none.
async function keepPageFiles() {
  const answers = await Promise.all(PAGE_FILES.map((file) => fetchWithin(staticUrl(file), { cache: 'no-cache', credentials: 'same-origin' }, INSTALL_TIMEOUT_MS)));
  const tags = new Set(answers.filter((a) => a.status !== 404).map((a) => (a.ok ? tagOf(a.headers.get('ETag')) : null)));
  const [tag] = tags;
  if (tags.size !== 1 || !tag) return;    // no tags, a failure, or an upgrade midway: kept on use instead
  const cache = await caches.open(cacheName(tag));
  await Promise.all(answers.map((answer, i) => cache.put(staticUrl(PAGE_FILES[i]), answer)));
  await dropOtherGenerations(tag);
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

async function pageLoad(event) {
  const preloaded = await Promise.resolve(event.preloadResponse).catch(() => null);
  return preloaded || passOn(event.request);
}

// Forgets the tags of pages that are gone, except the one loading now.
async function forgetClosedPages(loading) {
  const open = new Set((await self.clients.matchAll({ includeUncontrolled: true })).map((client) => client.id));
  for (const id of tagByClient.keys()) if (id !== loading && !open.has(id)) tagByClient.delete(id);
}

self.addEventListener('install', (event) => {
  event.waitUntil(keepPageFiles().catch(() => { /* kept on use instead */ }).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    if (self.registration.navigationPreload) await self.registration.navigationPreload.enable();
  })().catch(() => { /* the page loads through the worker instead */ }));
});

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET') return;
  if (request.mode === 'navigate') {
    const tag = currentTag().catch(() => null);
    if (event.resultingClientId) {
      tagByClient.set(event.resultingClientId, tag);
      event.waitUntil(tag.then(() => forgetClosedPages(event.resultingClientId)).catch(() => { /* kept until the next page load */ }));
    }
    event.respondWith(pageLoad(event));
    return;
  }
  if (!new URL(request.url).pathname.startsWith(staticRoot)) return;
  event.respondWith(staticFile(event));
});
