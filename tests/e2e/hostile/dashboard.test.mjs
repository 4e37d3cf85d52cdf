// Hostile names, titles and texts in the dashboard's tabs, panels and
// dialogs: nothing they carry runs, and names and titles read as text.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/hostile/dashboard.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useChatStack } from '../support/chat.mjs';
import { openDashboard } from '../support/dashboard.mjs';
import { audit, breaches, NAMES, seedHostile, watch } from './hostile.mjs';

let stack, browser;
useChatStack('vorn-hostile-dash-', (s, b) => { stack = s; browser = b; });

const text = async (locator) => (await locator.textContent()).replace(/\s+/g, ' ').trim();

test('hostile input runs nowhere in the dashboard and names stay text', async () => {
  const seeded = await seedHostile(stack);
  const page = await openDashboard(browser, stack, { hash: '#workspaces' });
  // The hook goes in before the page's scripts run: load the page once more.
  await watch(page);
  await page.reload();
  await page.waitForFunction(() => document.getElementById('last-updated').textContent !== '-');
  const checkpoints = [];
  const checkpoint = async (view) => checkpoints.push([view, await audit(page)]);
  const tab = (name) => page.click(`[data-tab="${name}"]`);
  const wsId = String(seeded.workspace.id);
  // Chooses an option once the select has it (selects fill after their call);
  // resolves to the option's text.
  const choose = async (select, value) => {
    const option = page.locator(`${select} option[value="${value}"]`);
    await option.waitFor({ state: 'attached' });
    await page.selectOption(select, value);
    return option.textContent();
  };

  // Workspaces: the name in the table.
  await page.locator('#ws-table strong', { hasText: NAMES.workspace }).waitFor();
  assert.equal(await page.locator('#ws-table strong', { hasText: NAMES.workspace }).textContent(), NAMES.workspace);
  await checkpoint('workspaces');

  // Users: name, alias and status text; the edit dialog holds them as values.
  await tab('users');
  const userRow = page.locator('#user-table tr', { hasText: NAMES.alias });
  await userRow.waitFor();
  for (const value of [NAMES.user, NAMES.status]) assert.ok((await text(userRow)).includes(value), value);
  await userRow.locator('[data-action="edit"]').click();
  // Shown (Bootstrap has moved the focus in) before it can be closed again.
  await page.waitForFunction(() => document.getElementById('editUserModal').contains(document.activeElement));
  assert.equal(await page.inputValue('#edit-user-name'), NAMES.user);
  await checkpoint('users');
  await page.click('#editUserModal .modal-footer [data-bs-dismiss="modal"]');
  await page.locator('#editUserModal').waitFor({ state: 'hidden' });

  // Channels: name and description; the row's context menu.
  await tab('channels');
  await choose('#ch-ws-select', wsId);
  const channelRow = page.locator('#ch-table tr', { hasText: NAMES.channel });
  await channelRow.waitFor();
  assert.ok((await text(channelRow)).includes(NAMES.description));
  await channelRow.locator('strong').click({ button: 'right' });
  await page.locator('#ctx-menu.show').waitFor();
  await checkpoint('channels');
  await page.keyboard.press('Escape');
  await page.locator('#ctx-menu.show').waitFor({ state: 'detached' });

  // Messages: the channel's messages, their author and text.
  await tab('messages');
  await choose('#msg-ws-select', wsId);
  assert.equal(await choose('#msg-ch-select', String(seeded.channel.id)), `# ${NAMES.channel}`);
  await page.locator('#tab-messages', { hasText: 'raw link' }).waitFor();
  await page.locator('#tab-messages', { hasText: 'hostile diagram' }).waitFor();
  // Mermaid draws in a scratch element of its own: audit once the diagram is drawn.
  await page.locator('#tab-messages .mermaid-container.mermaid-rendered, #tab-messages .mermaid-container.mermaid-error').waitFor();
  await checkpoint('messages');

  // Documents: the title in the table, the markdown in the side panel.
  await tab('documents');
  await choose('#doc-ws-select', wsId);
  const docRow = page.locator('#doc-table tr', { hasText: NAMES.document });
  await docRow.locator('strong').click();
  await page.locator('#doc-detail-panel.open').waitFor();
  await page.locator('#doc-detail-body', { hasText: 'raw link' }).waitFor();
  assert.ok((await text(page.locator('#doc-detail-panel'))).includes(NAMES.document));
  await checkpoint('documents');
  await page.click('[data-panel-close="doc-detail-panel"]');
  await page.locator('#doc-detail-panel.open').waitFor({ state: 'detached' });

  // Groups: the name in the table and the panel, the member's name.
  await tab('groups');
  const groupRow = page.locator('#grp-table tr', { hasText: NAMES.group });
  await groupRow.locator('strong').click();
  await page.locator('#grp-detail-panel.open').waitFor();
  assert.equal(await page.textContent('#grp-detail-title'), NAMES.group);
  await page.locator('#grp-member-table tr', { hasText: NAMES.user }).waitFor();
  await checkpoint('groups');

  await checkpoint('at the end');
  assert.deepEqual(breaches(checkpoints), []);
  assert.deepEqual(page.errors, []);
});
