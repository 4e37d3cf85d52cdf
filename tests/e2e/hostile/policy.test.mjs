// Every page the service renders carries a Content-Security-Policy, works
// under it without a single violation (its own inline scripts and handlers,
// its live WebSocket, its diagrams and pictures), and refuses a script that
// markup slipped into the page at run time.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/hostile/policy.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';
import { openDashboard } from '../support/dashboard.mjs';
import { UI_PATH } from '../support/stack.mjs';

let stack, browser;
useChatStack('vorn-policy-', (s, b) => { stack = s; browser = b; });

// Collects the page's policy violations from its first script on.
const recordViolations = (page) => page.addInitScript(() => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (event) => {
    window.__violations.push(`${event.effectiveDirective} ${event.blockedURI} ${event.sample}`);
  });
});

// Tries two ways markup could run a script; resolves to what ran and to the
// violations they raised.
const inject = (page) => page.evaluate(async () => {
  const before = window.__violations.length;
  const raised = new Promise((resolve) => {
    let count = 0;
    document.addEventListener('securitypolicyviolation', () => { count += 1; if (count === 2) resolve(); });
  });
  const script = document.createElement('script');
  script.textContent = 'window.__injected = "script";';
  document.body.appendChild(script);
  const holder = document.createElement('div');
  holder.innerHTML = '<img src="data:," onerror="window.__injected = \'handler\'">';
  document.body.appendChild(holder);
  await raised;
  return { ran: window.__injected ?? null, violations: window.__violations.slice(before) };
});

const violations = (page) => page.evaluate(() => window.__violations);

const checkPage = async (page, response) => {
  const policy = response.headers()['content-security-policy'] ?? '';
  for (const directive of ["object-src 'none'", "base-uri 'none'", "script-src 'self' 'sha256-", "frame-ancestors 'self'"]) {
    assert.ok(policy.includes(directive), `${page.url()}: ${directive} in ${policy}`);
  }
  assert.doesNotMatch(policy, /unsafe-inline'[^;]*;[^;]*script-src|script-src[^;]*unsafe-(inline|eval)/);
  assert.deepEqual(await violations(page), [], `${page.url()} runs without a violation`);
  const injected = await inject(page);
  assert.equal(injected.ran, null, `${page.url()}: the injected script did not run`);
  assert.ok(injected.violations.every((line) => line.startsWith('script-src')), injected.violations.join('\n'));
  assert.deepEqual(page.errors, []);
};

test('the chat page works under its policy: the live socket, handlers, a diagram, and no injected script', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'policy');
  const message = await post(stack, 'bob', users.bob.id, channel.id, 'policy probe\n```mermaid\ngraph TD\n  A --> B\n```');
  let response;
  const chat = await openChat(browser, stack, 'alice', channelHash(workspace, channel), {
    prepare: async (page) => {
      await recordViolations(page);
      page.on('response', (r) => { if (r.request().resourceType() === 'document') response = r; });
    },
  });
  await waitForMessage(chat, message.id);
  await chat.locator(`#msg-${message.id} .mermaid-container.mermaid-rendered svg`).waitFor();
  // Handlers moved out of the markup still answer: a toggle and the composer's input.
  await chat.click('[aria-controls="channels-list"]');
  await chat.locator('[aria-controls="channels-list"][aria-expanded="false"]').waitFor();
  await chat.click('[aria-controls="channels-list"]');
  await chat.fill('#msg-input', 'sent under the policy');
  await chat.locator('#send-btn:not([disabled])').waitFor();
  await chat.click('#send-btn');
  await chat.locator('.message-text', { hasText: 'sent under the policy' }).waitFor();
  await checkPage(chat, response);
});

test('/admin, the editor and the canvas page work under their policies and refuse an injected script', async () => {
  const workspace = (await stack.call('alice', 'workspace.list'))[0];
  const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
  const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Policy', created_by: users.alice.id });
  const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
  await recordViolations(context);

  const admin = await openDashboard(browser, stack, { hash: '#documents' });
  await recordViolations(admin);
  const adminResponse = await admin.reload();
  await admin.waitForFunction(() => document.getElementById('last-updated').textContent !== '-'
    && window._connectionStatusState === 'connected');
  await admin.click('[data-tab="users"]');
  await admin.locator('#tab-users').waitFor({ state: 'visible' });
  await checkPage(admin, adminResponse);

  const pages = [
    [`${UI_PATH}/editor?id=1`, (page) => page.waitForFunction(() => typeof window.saveEdit === 'function')],
    [`${UI_PATH}/canvas/${canvas.id}`, (page) => page.locator('#canvas-status', { hasText: 'Saved' }).waitFor()],
  ];
  for (const [path, ready] of pages) {
    const page = await context.newPage();
    page.errors = [];
    page.on('pageerror', (error) => page.errors.push(String(error)));
    const response = await page.goto(`${stack.base}${path}`);
    await ready(page);
    await checkPage(page, response);
  }
});
