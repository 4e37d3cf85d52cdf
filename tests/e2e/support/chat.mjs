// Helpers for the chat page's browser tests and its browser benchmark: fresh
// channels in the seeded workspace, and a signed-in chat page.
import { after, afterEach, before } from 'node:test';
import { launchChromium, startStack, UI_PATH } from './stack.mjs';

export { accessibilityFindings } from './axe.mjs';

// One local stack and one Chromium for a test file, handed to `ready` before
// its first test. Every page of a test goes with it, passed or failed: a page
// left open would keep its user online for the next test.
// `env` adds to the stack's environment (settings of the service).
export function useChatStack(statePrefix, ready, { env } = {}) {
  let stack, browser;
  before(async () => {
    stack = await startStack({ statePrefix, env });
    browser = await launchChromium();
    ready(stack, browser);
  });
  afterEach(async () => {
    for (const context of browser.contexts()) await context.close();
  });
  after(async () => {
    await browser?.close();
    await stack?.stop();
  });
}

let channelCounter = 0;

// A new public channel in the seeded workspace, created by alice, with bob and
// carol as members. Returns { workspace, channel, users: { alice, bob, carol } }.
export async function newChannel(stack, label = 'test') {
  const workspace = (await stack.call('alice', 'workspace.list'))[0];
  const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
  channelCounter += 1;
  const name = `${label}-${process.pid}-${channelCounter}`;
  const channel = await stack.call('alice', 'channel.create', {
    workspace_id: workspace.id, name, description: `channel for ${label}`, kind: 'channel', created_by: users.alice.id,
  });
  for (const member of ['bob', 'carol']) {
    await stack.call('alice', 'channel.member.add', { channel_id: channel.id, user_id: users[member].id, caller_id: users.alice.id });
  }
  return { workspace, channel, users };
}

// Posts a message as `user` (name) into a channel; returns the stored message.
export function post(stack, user, userId, channelId, content, extra = {}) {
  return stack.call(user, 'message.send', { channel_id: channelId, user_id: userId, content, ...extra });
}

// Opens the chat page as `user` (signed in by the router) at `hash` and waits
// until the client has signed in, opened its WebSocket and drawn the channel's
// message list. Page errors are collected in page.errors. `prepare(page)`
// runs before the page loads (init scripts, routes); `contextOptions` go to
// the browser context (a phone's viewport and touch).
export async function openChat(browser, stack, user, hash = '', { prepare, contextOptions = {} } = {}) {
  const context = await browser.newContext({ ...contextOptions, httpCredentials: { username: user, password: stack.creds[user] } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  if (prepare) await prepare(page);
  await page.goto(`${stack.base}${UI_PATH}/${hash}`);
  await page.waitForFunction((name) => window.state && window.state.currentUser && window.state.currentUser.name === name &&
    window.state.ws && window.state.ws.readyState === WebSocket.OPEN && document.getElementById('messages-list'), user);
  return page;
}

export function channelHash(workspace, channel) {
  return `#/${workspace.id}/${channel.id}`;
}

// Waits until the message with this id is on screen; returns its locator.
export async function waitForMessage(page, id) {
  const locator = page.locator(`#msg-${id}`);
  await locator.waitFor();
  return locator;
}

// The JSON-RPC calls the page makes, as { method, params }, in order.
export function recordRpc(page) {
  const calls = [];
  page.on('request', (request) => {
    if (request.method() !== 'POST' || !request.url().endsWith('/rpc')) return;
    try {
      const { method, params } = JSON.parse(request.postData() || '{}');
      calls.push({ method, params });
    } catch { /* not JSON-RPC */ }
  });
  return calls;
}

// Polls an asynchronous condition until it holds, for states that announce
// themselves through no event a test can wait on.
export async function waitUntil(condition, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error('condition not reached');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// Answers the page's own confirmation dialog (Confirm, or Cancel with
// { accept: false }); resolves to its heading and text once it has closed.
export async function answerConfirmation(page, { accept = true } = {}) {
  const dialog = page.locator('#confirm-modal');
  await dialog.waitFor();
  const heading = await dialog.locator('h2').innerText();
  const text = await dialog.locator('.confirm-text').count() ? await dialog.locator('.confirm-text').innerText() : '';
  await dialog.locator(accept ? '#confirm-ok' : '[data-close]').click();
  await dialog.waitFor({ state: 'detached' });
  return { heading, text };
}

// An init script: a browser that has allowed notifications, with the page in
// the background; each notification shown is kept in window.__notifications.
export const RECORD_NOTIFICATIONS = `
  window.__notifications = [];
  class RecordedNotification {
    constructor(title, options) { this.title = title; Object.assign(this, options); window.__notifications.push(this); }
    close() { this.closed = true; }
  }
  RecordedNotification.permission = 'granted';
  RecordedNotification.requestPermission = () => Promise.resolve('granted');
  window.Notification = RecordedNotification;
  Object.defineProperty(document, 'hidden', { get: () => true });
  Object.defineProperty(document, 'visibilityState', { get: () => 'hidden' });`;
