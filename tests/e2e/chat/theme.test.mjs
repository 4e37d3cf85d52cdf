// The theme: the chat's switch (dark, light, as the system), the same choice
// on every page and in every tab, and a hosting frame's theme winning.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { accessibilityFindings, channelHash, newChannel, openChat, useChatStack } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-theme-', (s, b) => { stack = s; browser = b; });

const themeOf = (page) => page.evaluate(() => document.documentElement.getAttribute('data-bs-theme'));
const waitForTheme = (page, theme) => page.waitForFunction((t) => document.documentElement.getAttribute('data-bs-theme') === t, theme);
const stored = (page) => page.evaluate(() => [localStorage.getItem('theme'), localStorage.getItem('vorn_assistance-theme')]);

async function openPage(context, path) {
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.goto(`${stack.base}${UI_PATH}${path}`);
  return page;
}

test('one choice for every page and tab: dark by default, light, as the system', async () => {
  const { workspace, channel } = await newChannel(stack, 'theme');
  const chat = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const context = chat.context();
  assert.equal(await themeOf(chat), 'dark');
  assert.deepEqual(await stored(chat), [null, null]);
  const choice = chat.getByLabel('Theme');
  assert.equal(await choice.inputValue(), 'dark');

  // Light in the chat: both keys, and the other pages start light.
  await choice.selectOption({ label: 'Light' });
  await waitForTheme(chat, 'light');
  assert.deepEqual(await stored(chat), ['light', 'light']);
  assert.deepEqual(await accessibilityFindings(chat), []);
  const dashboard = await openPage(context, '/admin');
  assert.equal(await themeOf(dashboard), 'light');
  await dashboard.locator('#theme-icon.bi-moon').waitFor({ state: 'attached' });
  const editor = await openPage(context, '/editor?id=1');
  assert.equal(await themeOf(editor), 'light');

  // The dashboard's toggle: the open chat and editor tabs follow.
  await dashboard.locator('#theme-toggle').click();
  await waitForTheme(dashboard, 'dark');
  await waitForTheme(chat, 'dark');
  await waitForTheme(editor, 'dark');
  assert.equal(await choice.inputValue(), 'dark');
  assert.deepEqual(await stored(chat), ['dark', 'dark']);

  // As the system: follows the preference as it changes, on every page.
  for (const page of [chat, dashboard, editor]) await page.emulateMedia({ colorScheme: 'light' });
  await choice.selectOption({ label: 'As the system' });
  assert.deepEqual(await stored(chat), ['system', 'system']);
  for (const page of [chat, dashboard, editor]) await waitForTheme(page, 'light');
  for (const page of [chat, dashboard, editor]) await page.emulateMedia({ colorScheme: 'dark' });
  for (const page of [chat, dashboard, editor]) await waitForTheme(page, 'dark');
  await dashboard.locator('#theme-icon.bi-sun').waitFor({ state: 'attached' });

  // A page started with the choice stored takes the system's preference at once.
  const fresh = await openPage(context, '/editor?id=1');
  await fresh.emulateMedia({ colorScheme: 'light' });
  await fresh.reload();
  assert.equal(await themeOf(fresh), 'light');
  assert.deepEqual([...chat.errors, ...dashboard.errors, ...editor.errors, ...fresh.errors], []);
});

test('a hosting frame\'s theme wins over the system\'s preference until a choice is made on the page', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice }, colorScheme: 'light' });
  await context.addInitScript(() => { localStorage.setItem('vorn_assistance-theme', 'system'); });
  const dashboard = await openPage(context, '/admin');
  assert.equal(await themeOf(dashboard), 'light');
  await dashboard.evaluate(() => window.postMessage({ type: 'vorn:theme', mode: 'dark', vars: {} }, '*'));
  await waitForTheme(dashboard, 'dark');
  await dashboard.locator('#theme-icon.bi-sun').waitFor({ state: 'attached' });
  // The system goes dark and light again: the host's dark stays.
  await dashboard.emulateMedia({ colorScheme: 'dark' });
  await dashboard.emulateMedia({ colorScheme: 'light' });
  await dashboard.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  assert.equal(await themeOf(dashboard), 'dark');
  // The page's own toggle is a choice again.
  await dashboard.locator('#theme-toggle').click();
  await waitForTheme(dashboard, 'light');
  assert.deepEqual(dashboard.errors, []);
});
