// Helpers for the dashboard's browser tests: a signed-in /admin page, toasts,
// confirmations and rewriting the backend's answers to one method.
import { UI_PATH } from './stack.mjs';

export const RPC_PATH = '/vorn_assistance/rpc/rpc';

// Opens the dashboard as `user` at `hash` and waits for its first refresh and
// the status widget's first result. Page errors are collected in page.errors.
export async function openDashboard(browser, stack, { user = 'alice', hash = '', colorScheme, viewport } = {}) {
  const context = await browser.newContext({
    httpCredentials: { username: user, password: stack.creds[user] },
    ...(colorScheme ? { colorScheme } : {}),
    ...(viewport ? { viewport } : {}),
  });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.goto(`${stack.base}${UI_PATH}/admin${hash}`);
  await page.waitForFunction(() => document.getElementById('last-updated').textContent !== '-'
    && window._connectionStatusState === 'connected');
  return page;
}

// Waits for a toast with this text; returns its classes.
export async function toast(page, text) {
  const locator = page.locator('#toast-container .toast', { hasText: text }).first();
  await locator.waitFor();
  return locator.getAttribute('class');
}

// Answers the next confirmation, the page's own dialog, with `accept`;
// resolves to its question once the dialog has gone.
export async function nextConfirm(page, accept = true) {
  const dialog = page.locator('#confirmModal.show');
  await dialog.waitFor();
  const message = await dialog.locator('#confirm-question').innerText();
  await dialog.locator(accept ? '[data-confirm]' : '[data-cancel]').click();
  await page.locator('#confirmModal').waitFor({ state: 'hidden' });
  return message;
}

// Answers the page's calls of `method` with `fulfil(route)`; every other
// JSON-RPC call passes through. `stopAnswering(page)` undoes it.
export function answerCalls(page, method, fulfil) {
  return page.route(`**${RPC_PATH}`, (route) => (route.request().postDataJSON()?.method === method ? fulfil(route) : route.fallback()));
}

export function stopAnswering(page) {
  return page.unroute(`**${RPC_PATH}`);
}

// Passes `method`'s calls to the backend and replaces the result by `rewrite(result)`.
export function rewriteResult(page, method, rewrite) {
  return answerCalls(page, method, async (route) => {
    const response = await route.fetch();
    const answer = await response.json();
    answer.result = rewrite(answer.result);
    return route.fulfill({ response, json: answer });
  });
}

// The call of `method` that the page makes next; resolves to its params.
export async function nextCall(page, method) {
  const request = await page.waitForRequest((r) => r.url().endsWith(RPC_PATH) && r.postDataJSON()?.method === method);
  return request.postDataJSON().params;
}
