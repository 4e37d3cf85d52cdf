// Conversations with several people: "New Direct Message" takes people as
// chips, "Start" opens one conversation for all of them, its name lists them,
// and starting it again opens the same one.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, recordRpc, useChatStack } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-conversations-', (s, b) => { stack = s; browser = b; });

async function startWith(page, names) {
  await page.locator('button[title="New direct message"]').click();
  const dialog = page.locator('#new-dm-modal');
  const input = dialog.getByRole('combobox', { name: 'To' });
  for (const name of names) {
    await input.fill(name);
    await dialog.locator('#dm-suggestions [data-index]', { hasText: name }).first().click();
    await dialog.locator('.dm-chip', { hasText: name }).waitFor();
  }
  await dialog.getByRole('button', { name: 'Start' }).click();
  await dialog.waitFor({ state: 'detached' });
}

const dmRow = (page, name) => page.locator('#dm-list .channel-item .channel-name', { hasText: new RegExp(`^${name}$`) });

test('three people in one conversation: started once, listed by its people, found again', async () => {
  const { workspace, channel } = await newChannel(stack, 'group');
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const bob = await openChat(browser, stack, 'bob', channelHash(workspace, channel));
  const calls = recordRpc(alice);

  // Chips come and go; Start needs someone.
  await alice.locator('button[title="New direct message"]').click();
  const dialog = alice.locator('#new-dm-modal');
  const input = dialog.getByRole('combobox', { name: 'To' });
  assert.equal(await dialog.getByRole('button', { name: 'Start' }).isDisabled(), true);
  await input.fill('dav');
  // Enter picks the highlighted suggestion: once the people are listed.
  await dialog.locator('#dm-suggestions [data-index][aria-selected="true"]', { hasText: 'dave' }).waitFor();
  await input.press('Enter');
  await dialog.locator('.dm-chip', { hasText: 'dave' }).waitFor();
  assert.equal(await input.inputValue(), '');
  assert.equal(await dialog.locator('#dm-suggestions [data-index]', { hasText: 'dave' }).count(), 0);
  await input.press('Backspace');
  await dialog.locator('.dm-chip').waitFor({ state: 'detached' });
  await input.press('Escape');
  await dialog.waitFor({ state: 'detached' });

  await startWith(alice, ['bob', 'carol']);
  await alice.locator('#ch-header-name', { hasText: 'bob, carol' }).waitFor();
  await dmRow(alice, 'bob, carol').waitFor();
  const groupId = await alice.evaluate(() => window.state.currentChannel.id);
  const members = await stack.call('alice', 'channel.member.list', { channel_id: groupId });
  assert.deepEqual(members.map((m) => m.name).sort(), ['alice', 'bob', 'carol']);
  assert.equal(calls.filter((c) => c.method === 'channel.open_group_dm').length, 1);

  // It reaches the others live, named by the people they talk with.
  await alice.locator('#msg-input').fill('lunch, you two?');
  await alice.locator('#msg-input').press('Enter');
  await dmRow(bob, 'alice, carol').waitFor();
  await bob.locator('#dm-list .channel-item', { has: bob.locator('.channel-name', { hasText: /^alice, carol$/ }) }).locator('.channel-open').click();
  await bob.locator('#messages-list .message-text', { hasText: 'lunch, you two?' }).waitFor();
  await bob.locator('#ch-header-name', { hasText: 'alice, carol' }).waitFor();

  // The same people again, in another order and from another of them: the same conversation.
  await alice.locator(`#channels-list [data-channel-id="${channel.id}"] .channel-open`).click();
  await startWith(alice, ['carol', 'bob']);
  await alice.waitForFunction((id) => window.state.currentChannel.id === id, groupId);
  await bob.locator(`#channels-list [data-channel-id="${channel.id}"] .channel-open`).click();
  await bob.waitForFunction((id) => window.state.currentChannel.id !== id, groupId);
  await startWith(bob, ['carol', 'alice']);
  await bob.waitForFunction((id) => window.state.currentChannel.id === id, groupId);
  assert.equal(await dmRow(alice, 'bob, carol').count(), 1);
  assert.equal(await dmRow(bob, 'alice, carol').count(), 1);
  assert.deepEqual([...alice.errors, ...bob.errors], []);
});

test('without the backend\'s group method the page makes the conversation itself', async () => {
  const { workspace, channel } = await newChannel(stack, 'group-fallback');
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel), {
    prepare: (page) => page.route('**/rpc', async (route) => {
      const body = JSON.parse(route.request().postData() || '{}');
      if (body.method !== 'channel.open_group_dm') return route.continue();
      return route.fulfill({ contentType: 'application/json',
        body: JSON.stringify({ jsonrpc: '2.0', id: body.id, error: { code: -32601, message: 'method not found: channel.open_group_dm' } }) });
    }),
  });
  await startWith(alice, ['bob', 'dave']);
  await alice.locator('#ch-header-name', { hasText: 'bob, dave' }).waitFor();
  const id = await alice.evaluate(() => window.state.currentChannel.id);
  const stored = await stack.call('alice', 'channel.get', { id });
  assert.equal(stored.kind, 'group_dm');
  assert.deepEqual((await stack.call('alice', 'channel.member.list', { channel_id: id })).map((m) => m.name).sort(), ['alice', 'bob', 'dave']);
  assert.deepEqual(alice.errors, []);
});
