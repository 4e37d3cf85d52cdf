// The connection status dot of the chat page and the dashboard against the
// local stack: connected, the backend gone or frozen, this service's health
// failing (a test double), and no checks while the tab is hidden.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/dashboard/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { UI_PATH } from '../support/stack.mjs';
import { useChatStack } from '../support/chat.mjs';
import { answerCalls } from '../support/dashboard.mjs';

let stack, browser;
useChatStack('vorn-status-', (s, b) => { stack = s; browser = b; });

const PAGES = { chat: '/', dashboard: '/admin' };
const DOTS = { chat: 'conn-status-dot', dashboard: 'status-dot' };
const LABELS = { chat: 'conn-status-label', dashboard: 'status-label' };

// The backend's rpc.sock as the router reaches it (named in the packaged
// snippet the stack's nginx.conf includes).
function rpcSocket() {
  const conf = readFileSync(join(stack.state, 'nginx', 'vorn-assistance-http.conf'), 'utf8');
  return /server unix:(\S+\/rpc\.sock);/.exec(conf)[1];
}

function backendPid() {
  return Number(readFileSync(join(stack.state, 'run', 'backend.pid'), 'utf8'));
}

async function openPage(which, { clock = false } = {}) {
  const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  if (clock) await page.clock.install();
  await page.goto(`${stack.base}${UI_PATH}${PAGES[which]}`);
  await page.waitForFunction(() => window._connectionStatusState === 'connected');
  return page;
}

function waitForState(page, state, timeout = 15000) {
  return page.waitForFunction((s) => window._connectionStatusState === s, state, { timeout });
}

async function dotView(page, which) {
  return page.evaluate(([dot, label]) => ({
    className: document.getElementById(dot).className,
    title: document.getElementById(dot).title,
    label: document.getElementById(label).textContent,
  }), [DOTS[which], LABELS[which]]);
}

const popover = (page) => page.locator('.popover .connection-status-popover');

async function openPopover(page, which) {
  await page.click(`#${DOTS[which]}`);
  await popover(page).waitFor();
  return popover(page);
}

test('healthy service and backend: the dot is green and the popover names the service and its version', async () => {
  for (const which of ['chat', 'dashboard']) {
    const page = await openPage(which);
    assert.deepEqual(await dotView(page, which),
      { className: 'status-dot', title: 'Connected — click for details', label: '' }, which);
    const box = await openPopover(page, which);
    assert.equal(await page.locator('.popover .popover-header').textContent(), 'Connection Status');
    const text = await box.innerText();
    for (const part of ['Connected', '✅ UI Server', 'vorn_assistance v0.5.0', '✅ Backend', 'responding', 'Last checked: ', '↺ Recheck now']) {
      assert.ok(text.includes(part), `${which}: ${part} in ${text}`);
    }
    // The recheck button runs a check and keeps the popover open; a click elsewhere closes it.
    const recheck = page.waitForRequest((r) => r.url().endsWith('/health'));
    await box.getByRole('button', { name: '↺ Recheck now' }).click();
    await recheck;
    assert.equal(await popover(page).count(), 1);
    await page.mouse.click(5, 300);
    await popover(page).waitFor({ state: 'detached' });
    assert.deepEqual(page.errors, [], which);
    await page.context().close();
  }
});

test('with the backend unreachable the dot turns amber and the open popover shows the ping\'s error', async () => {
  const socket = rpcSocket();
  const page = await openPage('dashboard');
  const chat = await openPage('chat');
  await openPopover(page, 'dashboard');
  renameSync(socket, `${socket}.away`);
  try {
    for (const p of [page, chat]) await p.evaluate(() => window._connectionStatusPollNow());
    await waitForState(page, 'backend-down');
    await waitForState(chat, 'backend-down');
    assert.deepEqual(await dotView(page, 'dashboard'),
      { className: 'status-dot backend-down', title: 'Backend unreachable — click for details', label: 'backend down' });
    assert.equal((await dotView(chat, 'chat')).label, 'backend down');
    const text = await popover(page).innerText();
    for (const part of ['Backend Down', '✅ UI Server', '❌ Backend', 'HTTP 502']) assert.ok(text.includes(part), `${part} in ${text}`);
    // The chat page pings on its own: the router's 502 page must read as the status too.
    await openPopover(chat, 'chat');
    const chatText = await popover(chat).innerText();
    assert.ok(chatText.includes('HTTP 502'), `HTTP 502 in ${chatText}`);
  } finally {
    renameSync(`${socket}.away`, socket);
  }
  await page.evaluate(() => window._connectionStatusPollNow());
  await waitForState(page, 'connected');
  assert.ok((await popover(page).innerText()).includes('responding'));
});

test('a backend that stops answering is down after the ping time-out and back when it resumes', async () => {
  const page = await openPage('dashboard');
  const pid = backendPid();
  process.kill(pid, 'SIGSTOP');
  try {
    await page.evaluate(() => window._connectionStatusPollNow());
    await waitForState(page, 'backend-down');
    const box = await openPopover(page, 'dashboard');
    assert.ok((await box.innerText()).includes('no answer within 5 s'));
  } finally {
    process.kill(pid, 'SIGCONT');
  }
  await page.evaluate(() => window._connectionStatusPollNow());
  await waitForState(page, 'connected');
});

test('this service failing its health check: "disconnected" with the reason, and no backend row', async () => {
  const page = await openPage('dashboard');
  await openPopover(page, 'dashboard');
  const health = `**${UI_PATH}/health`;
  const cases = [
    { name: 'HTTP 503', answer: (route) => route.fulfill({ status: 503, body: 'overloaded' }) },
    { name: 'no answer within 3 s', answer: () => {} },  // never answers
  ];
  for (const { name, answer } of cases) {
    await page.route(health, answer);
    await page.evaluate(() => window._connectionStatusPollNow());
    await popover(page).getByText(name).waitFor({ timeout: 10000 });
    assert.equal(await page.evaluate(() => window._connectionStatusState), 'disconnected', name);
    assert.deepEqual(await dotView(page, 'dashboard'),
      { className: 'status-dot disconnected', title: 'Disconnected — click for details', label: 'disconnected' });
    const text = await popover(page).innerText();
    assert.ok(text.includes('❌ UI Server') && !text.includes('Backend'), text);
    await page.unroute(health);
  }
  // Whatever the backend's error says is shown as text, never as markup.
  await answerCalls(page, 'system.ping', (route) => route.fulfill(
    { json: { jsonrpc: '2.0', id: 1, error: { code: -1, message: '<img src=x onerror="window.__pwned=1">' } } }));
  await page.evaluate(() => window._connectionStatusPollNow());
  await popover(page).getByText('<img src=x onerror="window.__pwned=1">').waitFor();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await popover(page).locator('img').count(), 0);
});

test('no checks while the tab is hidden; one at once when it shows again', async () => {
  const page = await openPage('dashboard', { clock: true });
  const checks = [];
  page.on('request', (r) => { if (r.url().endsWith('/health')) checks.push(r.url()); });
  const setHidden = (hidden) => page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (h ? 'hidden' : 'visible') });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  // Every request the page made before this marker has been reported by now.
  const settle = async () => {
    const marker = page.waitForRequest((r) => r.url().includes('/health?marker'));
    await page.evaluate(() => fetch('health?marker=1'));
    await marker;
  };

  const visibleTick = page.waitForRequest((r) => r.url().endsWith('/health'));
  await page.clock.runFor(5000);
  await visibleTick;

  await setHidden(true);
  await settle();
  const before = checks.length;
  await page.clock.runFor(60000);
  await settle();
  assert.equal(checks.length, before, 'no health check while hidden');

  const back = page.waitForRequest((r) => r.url().endsWith('/health'));
  await setHidden(false);
  await back;
});
