// Opens each page in Debian's Chromium with ?baseline=1 and checks that every
// file it references loads (except the hosting shell's bridge style sheet,
// which this service does not serve), that the console shows no
// other error, and that the theme follows the stored "theme" key.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const buildDir = process.env.VORN_BUILD_DIR ?? path.resolve('build');
const binary = path.join(buildDir, 'vorn_assistance_ui');
const PREFIX = '/svc/ui';
const ALLOWED_FAILURES = ['/vorn-bootstrap-bridge.css'];

let socketDir;
let service;
let proxy;
let browser;
let origin;

// Resolves when the service has bound its socket: it logs the socket path
// after binding, so its output is the event to wait for.
function waitForStart(child) {
  return new Promise((resolve, reject) => {
    let output = '';
    const onData = (chunk) => {
      output += chunk;
      if (output.includes('UI socket:')) {
        child.stdout.off('data', onData);
        child.stdout.resume();
        resolve();
      }
    };
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', onData);
    child.once('exit', (code) => reject(new Error(`service exited with ${code}: ${output}`)));
  });
}

before(async () => {
  socketDir = mkdtempSync(path.join(os.tmpdir(), 'vorn-e2e-pages-'));
  const socketPath = path.join(socketDir, 'vorn_assistance', 'ui.sock');
  service = spawn(binary, [], { env: { ...process.env, VORN_SOCKET_DIR: socketDir }, stdio: ['ignore', 'pipe', 'inherit'] });
  await waitForStart(service);

  // Chromium speaks TCP only: relay each request to the Unix socket, adding the
  // prefix header an upstream router would set.
  proxy = http.createServer((request, response) => {
    const target = request.url.startsWith(PREFIX) ? request.url.slice(PREFIX.length) || '/' : request.url;
    const upstream = http.request(
      { socketPath, path: target, method: request.method, headers: { ...request.headers, 'x-forwarded-prefix': PREFIX } },
      (reply) => {
        response.writeHead(reply.statusCode, reply.headers);
        reply.pipe(response);
      },
    );
    upstream.on('error', () => { response.writeHead(502); response.end(); });
    request.pipe(upstream);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${proxy.address().port}`;

  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (proxy ? proxy.close(resolve) : resolve()));
  if (service && service.exitCode === null) {
    const exited = new Promise((resolve) => service.once('exit', resolve));
    service.kill('SIGTERM');
    await exited;
  }
  if (socketDir) rmSync(socketDir, { recursive: true, force: true });
});

// Loads a page in a fresh context (empty storage but for `theme`) and reports
// what failed to load and what the console said.
async function open(pagePath, theme) {
  const context = await browser.newContext();
  if (theme !== undefined) {
    await context.addInitScript((value) => window.localStorage.setItem('theme', value), theme);
  }
  const page = await context.newPage();
  const failed = [];
  const loaded = [];
  const errors = [];
  page.on('response', (response) => {
    const url = new URL(response.url());
    if (url.protocol === 'data:') return;
    (response.ok() ? loaded : failed).push(url.pathname);
  });
  page.on('requestfailed', (request) => failed.push(new URL(request.url()).pathname));
  // Health checks and JSON-RPC calls: the static first state makes none.
  const calls = [];
  page.on('request', (request) => {
    const { pathname } = new URL(request.url());
    if (/\/(health|rpc)$/.test(pathname)) calls.push(pathname);
  });
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message); });
  page.on('pageerror', (error) => errors.push({ text: () => String(error), location: () => ({}) }));
  await page.goto(`${origin}${PREFIX}${pagePath}?baseline=1`, { waitUntil: 'load' });
  const rootTheme = await page.evaluate(() => document.documentElement.getAttribute('data-bs-theme'));
  const references = await page.evaluate(() =>
    [...document.querySelectorAll('script[src], link[rel="stylesheet"][href]')].map((el) => new URL(el.src || el.href).pathname));
  await context.close();
  return { failed, loaded, errors, rootTheme, references, calls };
}

for (const pagePath of ['/', '/editor', '/admin', '/canvas/1']) {
  test(`${pagePath} loads every file it references`, async () => {
    const { failed, loaded, errors, references, calls } = await open(pagePath);
    assert.deepEqual(calls, [], 'no status check or call on the static first state');
    assert.ok(references.length >= 5, `references: ${references}`);
    for (const reference of references) {
      if (ALLOWED_FAILURES.includes(reference)) continue;
      assert.ok(reference.startsWith(`${PREFIX}/static/`), reference);
      // Disabled style sheets are not fetched by the browser; the rest must have loaded.
      if (!reference.endsWith('/github.min.css')) assert.ok(loaded.includes(reference), `not loaded: ${reference}`);
    }
    assert.deepEqual(failed.filter((p) => !ALLOWED_FAILURES.includes(p)), []);
    // The watch itself works: the file the dashboard misses was seen missing.
    const expectedMiss = { '/admin': ALLOWED_FAILURES[0] }[pagePath];
    if (expectedMiss) assert.ok(failed.includes(expectedMiss), `expected ${expectedMiss} to fail`);
    const unexpected = errors.filter((message) => {
      const url = message.location().url ?? '';
      return !ALLOWED_FAILURES.some((allowed) => url.endsWith(allowed));
    });
    assert.deepEqual(unexpected.map((message) => message.text()), []);
  });
}

test('every page follows the stored theme, the dashboard the chat\'s choice when it has none of its own', async () => {
  const cases = [
    { theme: undefined, expected: 'dark' },
    { theme: 'light', expected: 'light' },
    { theme: 'dark', expected: 'dark' },
    { theme: 'sepia', expected: 'dark' },
  ];
  for (const pagePath of ['/', '/editor', '/canvas/1', '/admin']) {
    for (const { theme, expected } of cases) {
      const { rootTheme } = await open(pagePath, theme);
      assert.equal(rootTheme, expected, `${pagePath} with theme=${theme}`);
    }
  }
});
