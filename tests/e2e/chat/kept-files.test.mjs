// The chat's service worker against the real local stack: a returning page
// load takes the built-in files from the worker's cache, all of the router's
// current tag; a new tag (kept files under another tag, and a real upgrade:
// the service started again on another binary) replaces every one of them at
// once; the page works without the worker (refused, unregistered) and in a
// private window (each context here is one: nothing outlives it).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appendFileSync, copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { channelHash, newChannel, post, useChatStack } from '../support/chat.mjs';
import { BUILD_DIR, setRouterTag, startStack, UI_PATH } from '../support/stack.mjs';
import { PAGE_FILES } from '../../../web/chat-worker/generations.js';

let stack, browser;
useChatStack('vorn-chat-kept-files-', (s, b) => { stack = s; browser = b; });

const CACHE_PREFIX = 'vorn-static-';

// Signed in as a person's browser is, for the worker's requests too.
async function newContext(options = {}, on = stack) {
  return browser.newContext({ httpCredentials: { username: 'alice', password: on.creds.alice }, ...options });
}

// Loads (or reloads) the chat page and waits until the channel is drawn.
async function load(page, url, messageId) {
  if (page.url() === url) await page.reload();
  else await page.goto(url);
  await page.locator(`#msg-${messageId}`).waitFor();
  await page.waitForFunction(() => window.state && window.state.ws && window.state.ws.readyState === WebSocket.OPEN);
}

async function openChannel(on = stack) {
  const { workspace, channel, users } = await newChannel(on, 'kept');
  const message = await post(on, 'alice', users.alice.id, channel.id, 'kept files\n\n```js\nconst a = 1;\n```');
  return { url: `${on.base}${UI_PATH}/${channelHash(workspace, channel)}`, messageId: message.id };
}

// Waits until the worker is active and has kept the page's files (false
// when that takes more than 30 s).
const workerActive = (page) => page.evaluate(async ({ prefix, count }) => {
  const deadline = Date.now() + 30000;
  const pause = () => new Promise((resolve) => { setTimeout(resolve, 50); });
  const registration = await Promise.race([navigator.serviceWorker.ready, new Promise((resolve) => { setTimeout(() => resolve(null), 30000); })]);
  if (!registration || !registration.active) return false;
  while (Date.now() < deadline) {
    for (const name of (await caches.keys()).filter((n) => n.startsWith(prefix))) {
      if ((await (await caches.open(name)).keys()).length >= count) return true;
    }
    await pause();
  }
  return false;
}, { prefix: CACHE_PREFIX, count: PAGE_FILES.length });

// The router's tag of the built-in files now, as the worker asks for it.
const routerTag = (page) => page.evaluate(async () => {
  const answer = await fetch('static/js/connection-status.js', { cache: 'no-store' });
  return /"([^"]+)"/.exec(answer.headers.get('ETag'))[1];
});

const ourCaches = (page) => page.evaluate(async (prefix) => (await caches.keys()).filter((n) => n.startsWith(prefix)), CACHE_PREFIX);

// Rewrites the kept copy of every script in `from` into the cache `to` with a
// line that records, when it runs, that the kept copy was the one served.
const markKeptScripts = (page, from, to) => page.evaluate(async ({ from, to }) => {
  const source = await caches.open(from);
  const target = await caches.open(to);
  const names = [];
  for (const request of await source.keys()) {
    const kept = await source.match(request);
    const name = new URL(request.url).pathname.replace(/^.*\/static\//, '');
    let body = await kept.blob();
    if (name.endsWith('.js') && kept.ok) {
      body = new Blob([await body.text(), `\n;(window.__keptScripts = window.__keptScripts || []).push(${JSON.stringify(name)});\n`]);
      names.push(name);
    }
    await target.put(request, new Response(body, { status: kept.status, headers: kept.headers }));
  }
  if (from !== to) await caches.delete(from);
  return names.sort();
}, { from, to });

const keptScriptsRun = (page) => page.evaluate(() => (window.__keptScripts || []).slice().sort());

test('a returning load runs every script from the kept files of the current tag; a new tag replaces them all', async () => {
  const { url, messageId } = await openChannel();
  const context = await newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));

  await load(page, url, messageId);
  assert.ok(await workerActive(page));
  const tag = await routerTag(page);
  assert.deepEqual(await ourCaches(page), [CACHE_PREFIX + tag]);

  // Same tag: every script of the page comes from the kept copies.
  const marked = await markKeptScripts(page, CACHE_PREFIX + tag, CACHE_PREFIX + tag);
  await load(page, url, messageId);
  assert.deepEqual(await keptScriptsRun(page), marked);
  for (const name of ['js/marked.min.js', 'js/mermaid.min.js', 'js/chat-app.js', 'js/connection-status.js']) assert.ok(marked.includes(name), name);
  // The browser answered them from Cache Storage itself, by the worker's
  // static route, without the worker's code (the icon font too, whose
  // address carries a query); the calls went straight to the network.
  const sources = await page.evaluate(() => performance.getEntriesByType('resource')
    .map((entry) => [new URL(entry.name).pathname + new URL(entry.name).search, entry.workerFinalSourceType]));
  // Files the page loads later by itself (the emoji names) are not kept: they come from the network.
  const files = sources.filter(([name]) => PAGE_FILES.some((kept) => name.endsWith(`/static/${kept}`)));
  const calls = sources.filter(([name]) => name.endsWith('/rpc'));
  assert.ok(files.some(([name]) => name.includes('/css/fonts/')), JSON.stringify(sources));
  assert.ok(calls.length > 0, JSON.stringify(sources));
  for (const [name, source] of files) assert.equal(source, 'cache', name);
  for (const [name, source] of calls) assert.equal(source, 'network', name);

  // The kept copies under another tag, as after an upgrade of the service:
  // the router's tag no longer matches and none of them may run.
  await markKeptScripts(page, CACHE_PREFIX + tag, CACHE_PREFIX + '0000older0000');
  await load(page, url, messageId);
  assert.deepEqual(await keptScriptsRun(page), []);
  await page.locator(`#msg-${messageId} pre code span`).first().waitFor();
  assert.deepEqual(await ourCaches(page), [CACHE_PREFIX + tag]);

  // And the next load takes the new generation, kept as it was fetched.
  await load(page, url, messageId);
  assert.deepEqual(await keptScriptsRun(page), []);
  assert.ok(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)));
  assert.deepEqual(errors, []);
});

// The tag a binary's files carry: the start of its SHA-256.
const binaryTag = (path) => createHash('sha256').update(readFileSync(path)).digest('hex').slice(0, 20);

// The X-Vorn-Static-Tag of every file the worker keeps, by cache (a 404 names none).
const keptSenders = (page) => page.evaluate(async (prefix) => {
  const found = {};
  for (const name of (await caches.keys()).filter((n) => n.startsWith(prefix))) {
    const cache = await caches.open(name);
    const senders = await Promise.all((await cache.keys()).map(async (request) => {
      const kept = await cache.match(request);
      if (kept.status === 404) return null;   // a file this binary does not have (huddle.js)
      return kept.ok ? kept.headers.get('X-Vorn-Static-Tag') : `status ${kept.status}`;
    }));
    found[name] = [...new Set(senders.filter((sender) => sender !== null))];
  }
  return found;
}, CACHE_PREFIX);

// A site (state folder and port) served by this build, and a copy of the
// binary with a byte more, as a package upgrade brings: another hash, so
// another tag on every built-in file. `body` gets a page whose worker keeps
// this build's files, their scripts marked (markKeptScripts), and
// `upgrade()`, which starts the site again on the copy.
async function withUpgradableSite(label, body) {
  const folder = mkdtempSync(join(tmpdir(), `vorn-chat-${label}-`));
  const upgraded = join(folder, 'vorn_assistance_ui');
  copyFileSync(join(BUILD_DIR, 'vorn_assistance_ui'), upgraded);
  appendFileSync(upgraded, '\n');
  let site = await startStack({ statePrefix: `vorn-chat-${label}-state-` });
  try {
    const { url, messageId } = await openChannel(site);
    const context = await newContext({}, site);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await load(page, url, messageId);
    assert.ok(await workerActive(page));
    const before = await routerTag(page);
    const marked = await markKeptScripts(page, CACHE_PREFIX + before, CACHE_PREFIX + before);
    const upgrade = async () => {
      await site.stop({ keepState: true });
      site = await startStack({ state: site.state, port: site.port, uiBin: upgraded });
    };
    await body({ site, page, reload: () => load(page, url, messageId), messageId, before, marked, newTag: binaryTag(upgraded), upgrade });
    assert.deepEqual(errors, []);
    await context.close();
  } finally {
    await site.stop();
    rmSync(folder, { recursive: true, force: true });
  }
}

test('an upgrade (the service restarted on another binary, so another tag) replaces every kept file at once', async () => {
  await withUpgradableSite('upgrade', async ({ page, reload, messageId, before, marked, upgrade }) => {
    await reload();
    assert.deepEqual(await keptScriptsRun(page), marked);

    await upgrade();
    await reload();
    const after = await routerTag(page);
    assert.notEqual(after, before);
    // None of the kept files of the old binary ran, and only the new
    // generation is kept.
    assert.deepEqual(await keptScriptsRun(page), []);
    await page.locator(`#msg-${messageId} pre code span`).first().waitFor();
    assert.deepEqual(await ourCaches(page), [CACHE_PREFIX + after]);
    await reload();
    assert.deepEqual(await keptScriptsRun(page), []);
    assert.ok(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)));
  });
});

test('an upgrade whose router takes the new tag before the service restarts mixes nothing, then or after', async () => {
  await withUpgradableSite('mixed', async ({ site, page, reload, marked, newTag, upgrade }) => {
    // The window: the router names the new binary's tag, the old process answers.
    await setRouterTag(site, newTag);
    await reload();
    assert.deepEqual(await keptScriptsRun(page), [], 'the old generation no longer answers');
    assert.deepEqual(await ourCaches(page), [], 'nothing is kept under the new tag from the old process');
    const probe = await page.evaluate(async () => {
      const answer = await fetch('static/js/chat-app.js', { cache: 'no-store' });
      return { etag: answer.headers.get('ETag'), store: answer.headers.get('Cache-Control') };
    });
    assert.deepEqual(probe, { etag: null, store: 'no-store' });

    // The new binary answers: every kept file is its own.
    await upgrade();
    await reload();
    assert.equal(await routerTag(page), newTag);
    assert.ok(await workerActive(page));
    assert.deepEqual(await keptSenders(page), { [CACHE_PREFIX + newTag]: [newTag] });
    await reload();
    assert.deepEqual(await keptScriptsRun(page), []);
    assert.ok(marked.length > 0);
  });
});

test('the page works when the worker is refused or unregistered', async () => {
  const { url, messageId } = await openChannel();
  const cases = [
    ['refused', { serviceWorkers: 'block' }, async () => {}],
    ['unregistered', {}, async (page) => {
      assert.ok(await workerActive(page));
      await page.evaluate(async () => { await (await navigator.serviceWorker.getRegistration()).unregister(); });
    }],
  ];
  for (const [name, options, between] of cases) {
    const context = await newContext(options);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(String(error)));
    await load(page, url, messageId);
    await between(page);
    await load(page, url, messageId);
    await page.locator(`#msg-${messageId} pre code span`).first().waitFor();
    assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), false, name);
    assert.deepEqual(errors, [], name);
    await context.close();
  }
});
