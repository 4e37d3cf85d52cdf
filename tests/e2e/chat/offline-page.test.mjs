// With the service unreachable behind a running router, a page load answered
// by the chat's worker shows the worker's own page instead of the router's
// bare 502, and that page loads the chat again by itself once the service
// answers. The service is made unreachable by moving its socket aside (the
// router's connects then fail at once) and back (the same listening socket).
// Run: VORN_BUILD_DIR=build node --test tests/e2e/chat/offline-page.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { renameSync } from 'node:fs';
import { join } from 'node:path';
import { channelHash, newChannel, post, useChatStack } from '../support/chat.mjs';
import { UI_PATH } from '../support/stack.mjs';

let stack, browser;
useChatStack('vorn-offline-page-', (s, b) => { stack = s; browser = b; });

test('a page load while the service is down shows "Vorn Collab is unreachable — retrying", then the chat once it is back', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'offline');
  const message = await post(stack, 'alice', users.alice.id, channel.id, 'back again');
  const context = await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } });
  const page = await context.newPage();
  const url = `${stack.base}${UI_PATH}/${channelHash(workspace, channel)}`;
  await page.goto(url);
  await page.evaluate(() => navigator.serviceWorker.ready);
  // Controlled from the next load on.
  await page.reload();
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
  await page.locator(`#msg-${message.id}`).waitFor();

  const socket = join(stack.state, 'sockets/vorn_assistance/ui.sock');
  renameSync(socket, `${socket}.away`);
  let restored = false;
  try {
    const answer = await page.reload();
    assert.equal(answer.status(), 503);
    await page.getByRole('heading', { name: 'Vorn Collab is unreachable — retrying' }).waitFor();
    assert.equal(await page.title(), 'Vorn Collab is unreachable — retrying');
    assert.equal(await page.getByRole('link', { name: 'Retry now' }).getAttribute('href'), url);
    renameSync(`${socket}.away`, socket);
    restored = true;
    // The page's own retry brings the chat back.
    await page.locator(`#msg-${message.id}`).waitFor({ timeout: 30000 });
    assert.equal(page.url(), url);
  } finally {
    if (!restored) renameSync(`${socket}.away`, socket);
  }
});
