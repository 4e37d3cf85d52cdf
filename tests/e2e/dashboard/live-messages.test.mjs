// The messages tab's live feed: the signed-in user's own socket, filtered to
// the channel shown (the service has no per-channel socket route).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useChatStack } from '../support/chat.mjs';
import { RPC_PATH, openDashboard } from '../support/dashboard.mjs';

let stack, browser;
useChatStack('vorn-dash-live-', (s, b) => { stack = s; browser = b; });

let counter = 0;
const unique = (label) => `${label}-${process.pid}-${++counter}`;

async function showChannel(page, workspace, channel) {
  await page.selectOption('#msg-ws-select', String(workspace.id));
  await page.locator(`#msg-ch-select option[value="${channel.id}"]`).waitFor({ state: 'attached' });
  await page.selectOption('#msg-ch-select', String(channel.id));
}

test('messages of the channel shown arrive live over the user\'s socket; other channels\' do not', async () => {
  const workspace = (await stack.call('alice', 'workspace.list')).find((w) => w.name === 'Vorn Demo');
  const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
  const shown = await stack.call('alice', 'channel.create', { workspace_id: workspace.id, name: unique('live'), created_by: users.alice.id });
  const other = await stack.call('alice', 'channel.create', { workspace_id: workspace.id, name: unique('elsewhere'), created_by: users.alice.id });
  for (const channel of [shown, other]) {
    await stack.call('alice', 'channel.member.add', { channel_id: channel.id, user_id: users.bob.id, caller_id: users.alice.id });
  }
  const page = await openDashboard(browser, stack, { hash: '#messages' });
  const sockets = [];
  page.on('websocket', (ws) => sockets.push(new URL(ws.url()).pathname));

  await showChannel(page, workspace, shown);
  await page.locator('#msg-list').getByText('No messages in this channel').waitFor();
  await page.locator('#ws-status').getByText('Connected to real-time channel').waitFor();
  assert.deepEqual(sockets, [`/vorn_assistance/ui/ws/user/${users.alice.id}`]);

  // Posted elsewhere, then here: only the second shows, and not by a reload
  // (the tab's 10 s refresh loads nothing from now on).
  await page.route(`**${RPC_PATH}`, (route) => (route.request().postDataJSON()?.method === 'message.list' ? route.abort() : route.continue()));
  await stack.call('bob', 'message.send', { channel_id: other.id, user_id: users.bob.id, content: 'not for this list' });
  const here = await stack.call('bob', 'message.send', { channel_id: shown.id, user_id: users.bob.id, content: 'live **now**' });
  const card = page.locator(`#msg-list .msg-card[data-id="${here.id}"]`);
  await card.locator('strong', { hasText: 'now' }).waitFor();
  assert.equal(await page.locator('#msg-list').getByText('No messages in this channel').count(), 0);
  assert.equal(await page.locator('#msg-list').getByText('not for this list').count(), 0);

  // An edit changes the card in place; the list keeps one card for it.
  await stack.call('bob', 'message.update', { id: here.id, content: 'live, edited' });
  await card.getByText('live, edited').waitFor();
  await card.locator('.badge', { hasText: 'edited' }).waitFor();
  assert.equal(await page.locator(`#msg-list .msg-card[data-id="${here.id}"]`).count(), 1);
  assert.deepEqual(page.errors, []);
});

test('a channel the user is not in says it is not live', async () => {
  const workspace = (await stack.call('alice', 'workspace.list')).find((w) => w.name === 'Vorn Demo');
  const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
  const bobs = await stack.call('bob', 'channel.create', { workspace_id: workspace.id, name: unique('bobs'), created_by: users.bob.id });
  const page = await openDashboard(browser, stack, { hash: '#messages' });
  await showChannel(page, workspace, bobs);
  await page.locator('#ws-status').getByText('Live only in channels you are in: this one refreshes every 10 s').waitFor();
  assert.deepEqual(page.errors, []);
});
