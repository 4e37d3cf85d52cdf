// The dashboard's documents, groups and API documentation tabs against the
// local stack (signed in as alice, the administrator).
// Run: VORN_BUILD_DIR=build node --test tests/e2e/dashboard/documents-groups.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useChatStack } from '../support/chat.mjs';
import { answerCalls, nextCall, nextConfirm, openDashboard, stopAnswering, toast } from '../support/dashboard.mjs';

let stack, browser;
useChatStack('vorn-dash-docs-', (s, b) => { stack = s; browser = b; });

let counter = 0;
const unique = (label) => `${label}-${process.pid}-${++counter}`;
const demoWorkspace = async () => (await stack.call('alice', 'workspace.list')).find((w) => w.name === 'Vorn Demo');

async function openDocuments(workspace) {
  const page = await openDashboard(browser, stack, { hash: '#documents' });
  await page.locator('#doc-table').getByText('Select a workspace first').waitFor();
  await page.locator(`#doc-ws-select option[value="${workspace.id}"]`).waitFor({ state: 'attached' });
  await page.selectOption('#doc-ws-select', String(workspace.id));
  return page;
}

test('documents: create with live preview, the panel\'s excerpt and "Show more", edit full-screen, delete', async () => {
  const workspace = await demoWorkspace();
  const page = await openDocuments(workspace);
  await page.click('#tab-documents button:has-text("New Document")');
  await page.locator('#createDocModal.show').waitFor();
  await page.click('#createDocModal button:has-text("Create")');
  assert.match(await toast(page, 'Title is required'), /toast-warning/);

  // Nine short lines open on eight; scripts stay inert in the preview and the panel.
  const title = unique('Runbook');
  const lines = Array.from({ length: 9 }, (_, i) => `line ${i + 1}`);
  lines[0] = 'line 1 <script>window.__ran = 1</script> [x](javascript:window.__ran=2)';
  await page.fill('#new-doc-title', title);
  await page.fill('#new-doc-content', lines.join('\n'));
  await page.locator('#new-doc-preview', { hasText: 'line 9' }).waitFor();
  const created = nextCall(page, 'document.create');
  await page.click('#createDocModal button:has-text("Create")');
  assert.deepEqual(await created, { workspace_id: workspace.id, title, content: lines.join('\n') });
  await toast(page, 'Document created');
  const row = page.locator('#doc-table tr', { hasText: title });
  await row.locator('td', { hasText: 'alice' }).waitFor();

  await row.locator('strong').click();
  const body = page.locator('#doc-detail-body');
  await page.locator('#doc-detail-panel.open').waitFor();
  assert.equal(await page.textContent('#doc-detail-title'), title);
  assert.match(await page.textContent('#doc-detail-meta'), /^Author: alice · Created: /);
  await body.getByText('line 8').waitFor();
  assert.equal(await body.getByText('line 9').count(), 0);
  await body.getByRole('button', { name: 'Show more' }).click();
  await body.getByText('line 9').waitFor();
  await body.getByRole('button', { name: 'Show less' }).click();
  await body.getByRole('button', { name: 'Show more' }).waitFor();
  assert.equal(await body.getByText('line 9').count(), 0);
  assert.equal(await page.locator('#doc-detail-body script, #new-doc-preview script, #doc-detail-body a[href^="javascript"]').count(), 0);

  // The full-screen editor from the panel; the panel redraws with the change.
  // The title, chosen while the editor still fades in, keeps the focus when
  // the fade ends (it went to the dialog, and what was typed with it).
  await page.evaluate(() => new Promise((resolve) => {
    const dialog = document.getElementById('mdEditorModal');
    new MutationObserver((_, observer) => {
      if (!dialog.classList.contains('show')) return;
      observer.disconnect();
      document.getElementById('md-editor-title').focus();
      dialog.addEventListener('shown.bs.modal', () => resolve(), { once: true });
    }).observe(dialog, { attributes: true, attributeFilter: ['class'] });
    document.querySelector('#doc-detail-panel [title="Open in full-screen editor"]').click();
  }));
  assert.equal(await page.evaluate(() => document.activeElement.id), 'md-editor-title');
  assert.equal(await page.isVisible('#md-editor-title'), true);
  assert.equal(await page.inputValue('#md-editor-title'), title);
  assert.equal(await page.textContent('#md-editor-save-btn'), 'Save');
  await page.fill('#md-editor-title', `${title} v2`);
  await page.fill('#md-editor-textarea', '# Short now');
  await page.click('#md-editor-save-btn');
  await toast(page, 'Document updated');
  await page.locator('#mdEditorModal').waitFor({ state: 'hidden' });
  await body.locator('h1', { hasText: 'Short now' }).waitFor();
  assert.equal(await body.getByRole('button', { name: 'Show more' }).count(), 0);
  await page.locator('#doc-table tr', { hasText: `${title} v2` }).waitFor();

  // Eight lines of 600 characters open whole.
  const whole = `${'w'.repeat(583)}\n1\n2\n3\n4\n5\n6\nlast`;
  assert.equal(whole.length, 600);
  const doc = await stack.call('alice', 'document.create', { workspace_id: workspace.id, title: unique('Whole'), content: whole });
  await page.evaluate((id) => window.showDocumentDetail(id), doc.id);
  await body.getByText('last').waitFor();
  assert.equal(await body.getByRole('button', { name: 'Show more' }).count(), 0);
  await page.click('[data-panel-close="doc-detail-panel"]');
  await page.locator('#doc-detail-panel.open').waitFor({ state: 'detached' });

  const deleting = nextConfirm(page);
  await page.locator('#doc-table tr', { hasText: `${title} v2` }).locator('[data-action="delete"]').click();
  assert.equal(await deleting, 'Delete this document?');
  await toast(page, 'Document deleted');
  await page.locator('#doc-table tr', { hasText: `${title} v2` }).waitFor({ state: 'detached' });
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.deepEqual(page.errors, []);
});

test('documents: the inline edit dialog moves to the full-screen editor; a message edit then a create shows the title again', async () => {
  const workspace = await demoWorkspace();
  const doc = await stack.call('alice', 'document.create', { workspace_id: workspace.id, title: unique('Notes'), content: 'old' });
  const page = await openDocuments(workspace);
  const row = page.locator('#doc-table tr', { hasText: doc.title });
  await row.locator('[data-action="edit"]').click();
  await page.locator('#editDocModal.show').waitFor();
  assert.equal(await page.inputValue('#edit-doc-content'), 'old');
  await page.fill('#edit-doc-content', '**new**');
  await page.locator('#edit-doc-preview strong', { hasText: 'new' }).waitFor();
  await page.click('#editDocModal button:has-text("Full-screen editor")');
  await page.locator('#mdEditorModal.show').waitFor();
  // Nothing chosen during the fade: the text takes the focus.
  await page.waitForFunction(() => document.activeElement.id === 'md-editor-textarea');
  assert.equal(await page.inputValue('#md-editor-textarea'), '**new**');
  await page.fill('#md-editor-title', '');
  await page.click('#md-editor-save-btn');
  await toast(page, 'Title is required');
  await page.waitForFunction(() => document.activeElement.id === 'md-editor-title');
  await page.fill('#md-editor-title', doc.title);
  const updated = nextCall(page, 'document.update');
  await page.click('#md-editor-save-btn');
  assert.deepEqual(await updated, { id: doc.id, title: doc.title, content: '**new**' });
  await page.locator('#mdEditorModal').waitFor({ state: 'hidden' });

  await page.evaluate(() => window.openMdEditor('message', 1, '', 'a message'));
  await page.locator('#mdEditorModal.show').waitFor();
  assert.equal(await page.isVisible('#md-editor-title'), false);
  await page.click('#mdEditorModal button:has-text("Cancel")');
  await page.locator('#mdEditorModal').waitFor({ state: 'hidden' });
  // Closed while it still fades in (a quick Cancel), it closes all the same:
  // its hide runs to the end (the dialog is hidden before it is drawn, so
  // only the event tells that it is over).
  const closed = await page.evaluate(() => new Promise((resolve) => {
    document.getElementById('mdEditorModal').addEventListener('hidden.bs.modal', () => resolve(true), { once: true });
    setTimeout(() => resolve(false), 10000);
    window.openMdEditor('message', 1, '', 'a message');
    window.mdEditorCancel();
  }));
  assert.equal(closed, true);
  await page.click('#tab-documents button:has-text("New Document")');
  await page.click('#createDocModal button:has-text("Full-screen editor")');
  await page.locator('#mdEditorModal.show').waitFor();
  assert.equal(await page.isVisible('#md-editor-title'), true);
  assert.equal(await page.getAttribute('#md-editor-title', 'placeholder'), 'Document title...');
  assert.equal(await page.textContent('#md-editor-save-btn'), 'Create');
  const title = unique('Full');
  await page.fill('#md-editor-title', title);
  await page.fill('#md-editor-textarea', 'from the editor');
  await page.click('#md-editor-save-btn');
  await toast(page, 'Document created');
  await page.locator('#doc-table tr', { hasText: title }).waitFor();
  assert.deepEqual(page.errors, []);
});

test('documents: the reload after a save is drawn while a later refresh is still out, and that refresh failing keeps it', async () => {
  const workspace = await demoWorkspace();
  const doc = await stack.call('alice', 'document.create', { workspace_id: workspace.id, title: unique('Order'), content: 'x' });
  const page = await openDocuments(workspace);
  const row = page.locator('#doc-table tr', { hasText: doc.title });
  await row.waitFor();
  // Every list answer waits until the test lets it through.
  const held = [];
  let heldOne = () => {};
  await answerCalls(page, 'document.list', (route) => { held.push(route); heldOne(); });
  const nextHeld = (count) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no list call number ${count + 1}`)), 30000);
    heldOne = () => { if (held.length > count) { clearTimeout(timer); resolve(held[count]); } };
    heldOne();
  });
  await row.locator('[data-action="edit"]').click();
  await page.locator('#editDocModal.show').waitFor();
  await page.fill('#edit-doc-title', `${doc.title} v2`);
  const before = held.length;
  await page.click('#editDocModal button:has-text("Save")');
  await toast(page, 'Document updated');
  const reload = await nextHeld(before);
  await page.evaluate(() => { window.refreshAll(); });
  const refresh = await nextHeld(before + 1);
  await reload.fallback();
  await page.locator('#doc-table tr', { hasText: `${doc.title} v2` }).waitFor();
  await refresh.abort();
  await toast(page, 'Failed to load documents');
  assert.equal(await page.locator('#doc-table tr', { hasText: `${doc.title} v2` }).count(), 1);
  await stopAnswering(page);
  for (const route of held) if (route !== reload && route !== refresh) await route.abort().catch(() => {});
  assert.deepEqual(page.errors, []);
});

test('groups: create global and scoped, search, members, resolve through a nested group, rights', async () => {
  const workspace = await demoWorkspace();
  const users = await stack.call('alice', 'user.list');
  const bob = users.find((u) => u.name === 'bob');
  const inner = await stack.call('alice', 'group.create', { name: unique('inner'), workspace_ids: [] });
  await stack.call('alice', 'group.member.add', { group_id: inner.id, member_id: bob.id, member_type: 'user' });

  const page = await openDashboard(browser, stack, { hash: '#groups' });
  const outer = unique('outer');
  for (const [name, global] of [[outer, true], [unique('scoped'), false]]) {
    await page.click('#tab-groups button:has-text("New Group")');
    await page.locator('#createGroupModal.show').waitFor();
    await page.fill('#new-grp-name', name);
    await page.fill('#new-grp-desc', `about ${name}`);
    if (global) {
      await page.check('#new-grp-global');
      assert.equal(await page.isDisabled('#new-grp-workspaces'), true);
    } else {
      await page.selectOption('#new-grp-workspaces', String(workspace.id));
    }
    const created = nextCall(page, 'group.create');
    await page.click('#createGroupModal button:has-text("Create")');
    assert.deepEqual((await created).workspace_ids, global ? [] : [workspace.id]);
    await toast(page, 'Group created');
    await page.locator('#createGroupModal').waitFor({ state: 'hidden' });
  }
  const outerRow = page.locator('#grp-table tr', { hasText: outer });
  await outerRow.locator('.badge', { hasText: 'Global' }).waitFor();
  await page.locator('#grp-table tr', { hasText: 'scoped' }).last().getByText('Vorn Demo').waitFor();

  await page.fill('#grp-search', outer.toUpperCase());
  await page.waitForFunction(() => document.querySelectorAll('#grp-table tr').length === 1);
  await page.fill('#grp-search', 'no group is called this');
  await page.locator('#grp-table').getByText('No groups found').waitFor();
  await page.fill('#grp-search', outer);
  await outerRow.waitFor();

  // Members: bob directly, then the inner group instead.
  await outerRow.locator('strong').click();
  await page.locator('#grp-detail-panel.open').waitFor();
  assert.equal(await page.textContent('#grp-detail-title'), outer);
  await page.locator('#grp-member-table').getByText('No members').waitFor();
  await page.click('#grp-detail-panel button:has-text("Add")');
  await toast(page, 'Select a member to add');
  await page.selectOption('#grp-member-select', String(bob.id));
  const added = nextCall(page, 'group.member.add');
  await page.click('#grp-detail-panel button:has-text("Add")');
  assert.deepEqual(await added, { group_id: Number(await page.textContent('#grp-detail-id')), member_id: String(bob.id), member_type: 'user' });
  await toast(page, 'Member added');
  await page.locator('#grp-member-table tr', { hasText: 'bob' }).locator('.badge', { hasText: 'user' }).waitFor();
  const removing = nextConfirm(page);
  await page.click('#grp-member-table [aria-label="Remove bob"]');
  assert.equal(await removing, 'Remove this member from the group?');
  await toast(page, 'Member removed');
  await page.locator('#grp-member-table').getByText('No members').waitFor();

  await page.selectOption('#grp-member-type', 'group');
  // By name: a user's option may carry the same number as the group's id
  // until the list of groups has replaced the list of users.
  await page.locator('#grp-member-select option', { hasText: inner.name }).waitFor({ state: 'attached' });
  assert.equal(await page.locator('#grp-member-select option', { hasText: outer }).count(), 0);
  await page.selectOption('#grp-member-select', String(inner.id));
  await page.click('#grp-detail-panel button:has-text("Add")');
  await page.locator('#grp-member-table tr', { hasText: inner.name }).locator('.badge', { hasText: 'group' }).waitFor();
  await page.click('#grp-detail-panel button:has-text("Resolve Members")');
  const resolved = page.locator('#grp-resolved .card');
  await resolved.getByText('Resolved Users (1)').waitFor();
  await resolved.getByText('bob', { exact: true }).waitFor();
  await resolved.getByText('bob@example.com').waitFor();

  // Rights: admin disables the others and keeps their ticks; every tick is saved.
  await page.check('#right-channel_manage');
  assert.equal(await page.isVisible('#right-channel_manage-ws'), true);
  await page.selectOption('#right-channel_manage-ws', String(workspace.id));
  await page.check('#right-group_manage');
  await page.check('#right-admin');
  for (const right of ['workspace_manage', 'channel_manage', 'workspace_admin', 'group_manage']) {
    assert.equal(await page.isDisabled(`#right-${right}`), true, right);
  }
  assert.equal(await page.isChecked('#right-channel_manage'), true);
  const saved = nextCall(page, 'group.rights.set');
  await page.click('#grp-detail-panel button:has-text("Save Rights")');
  assert.deepEqual((await saved).rights, [
    { right: 'admin', workspace_ids: [] },
    { right: 'channel_manage', workspace_ids: [workspace.id] },
    { right: 'group_manage', workspace_ids: [] },
  ]);
  await toast(page, 'Rights saved');
  await page.locator('#grp-rights-status.text-success', { hasText: 'Saved' }).waitFor();

  await page.reload();
  await page.waitForFunction(() => document.getElementById('last-updated').textContent !== '-');
  await page.fill('#grp-search', outer);
  await outerRow.locator('strong').click();
  await page.waitForFunction(() => document.getElementById('right-admin').checked);
  assert.equal(await page.isChecked('#right-channel_manage'), true);
  assert.equal(await page.isChecked('#right-workspace_admin'), false);
  assert.deepEqual(await page.$eval('#right-channel_manage-ws', (s) => [...s.selectedOptions].map((o) => Number(o.value))), [workspace.id]);
  await page.uncheck('#right-admin');
  assert.equal(await page.isDisabled('#right-group_manage'), false);

  // The rights of this group make its members administrators: take them away again.
  await stack.call('alice', 'group.rights.set', { group_id: Number(await page.textContent('#grp-detail-id')), rights: [] });
  await page.click('[data-panel-close="grp-detail-panel"]');
  await page.locator('#grp-detail-panel.open').waitFor({ state: 'detached' });
  const deleting = nextConfirm(page);
  await outerRow.locator('[data-action="delete"]').click();
  assert.equal(await deleting, 'Delete this group? All member associations will be removed.');
  await toast(page, 'Group deleted');
  await page.locator('#grp-table').getByText('No groups found').waitFor();
  assert.deepEqual(page.errors, []);
});

test('API documentation: families with counts and parameter tables; openrpc.json when rpc.discover fails', async () => {
  const page = await openDashboard(browser, stack, { hash: '#api-docs' });
  const area = page.locator('#api-docs-content');
  const family = area.locator('.api-family', { has: page.locator('.card-header strong', { hasText: /^message$/ }) });
  await family.waitFor();
  const discovered = await stack.call('alice', 'rpc.discover');
  const messageMethods = discovered.methods.filter((m) => m.name.startsWith('message.')).length;
  assert.equal(await family.locator('.card-header .badge').textContent(), String(messageMethods));
  assert.match(await area.textContent(), new RegExp(`Version: ${discovered.info.version} \\| ${discovered.methods.length} methods`));
  const names = await area.locator('.api-family .card-header strong').allTextContents();
  assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));

  const update = family.locator('details', { has: page.locator('summary code', { hasText: /^message\.update$/ }) });
  await update.locator('summary').click();
  const idRow = update.locator('.api-params tr', { has: page.locator('code', { hasText: /^id$/ }) });
  assert.match(await idRow.textContent(), /integer \| string.*required/);
  await update.getByText('Result').waitFor();
  // The result's schema: the message record the method answers with.
  const schema = JSON.parse(await update.locator('.api-schema').textContent());
  assert.equal(schema.type, 'object');
  assert.ok(['id', 'content', 'edited', 'reactions'].every((key) => schema.required.includes(key)), schema.required.join());

  // rpc.discover failing: the description beside the rpc path.
  await answerCalls(page, 'rpc.discover', (route) => route.fulfill({ json: { jsonrpc: '2.0', id: 1, error: { code: -32601, message: 'nope' } } }));
  const fetched = page.waitForRequest((r) => r.url().endsWith('/vorn_assistance/rpc/openrpc.json'));
  await page.reload();
  await fetched;
  await area.locator('.api-family').first().waitFor();

  // Both failing.
  await page.route('**/openrpc.json', (route) => route.fulfill({ status: 502, body: 'down' }));
  await page.reload();
  await area.getByText('Failed to load API documentation: HTTP 502').waitFor();
  assert.deepEqual(page.errors, []);
});

// What is on top at the centre of each element: the element itself (or a child) when nothing covers it.
const uncovered = (page, selectors) => page.evaluate((list) => list.filter((selector) => {
  const el = document.querySelector(selector);
  const box = el.getBoundingClientRect();
  const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return el.contains(top);
}), selectors);

test('an open document or group panel leaves the whole tab bar and the theme toggle usable at 1280 px', async () => {
  const workspace = await demoWorkspace();
  const doc = await stack.call('alice', 'document.create', { workspace_id: workspace.id, title: unique('Panel'), content: 'beside the tabs' });
  const group = await stack.call('alice', 'group.create', { name: unique('panel'), workspace_ids: [] });
  const page = await openDashboard(browser, stack, { hash: '#documents', viewport: { width: 1280, height: 800 } });
  const bar = ['#tab-button-overview', '#tab-button-groups', '#tab-button-api-docs', '#theme-toggle'];

  await page.evaluate((id) => window.showDocumentDetail(id), doc.id);
  await page.locator('#doc-detail-panel.open').getByText('beside the tabs').waitFor();
  assert.deepEqual(await uncovered(page, bar), bar);
  await page.click('#theme-toggle');
  await page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'light');
  await page.click('#tab-button-groups');
  await page.locator('#grp-table tr', { hasText: group.name }).locator('strong').click();
  await page.locator('#grp-detail-panel.open').waitFor();
  assert.deepEqual(await uncovered(page, bar), bar);
  await page.click('#tab-button-api-docs');
  await page.locator('#api-docs-content .api-family').first().waitFor();
  assert.equal(await page.locator('.detail-panel.open').count(), 0);
  await stack.call('alice', 'group.delete', { id: group.id });
  assert.deepEqual(page.errors, []);
});

test('diagrams in documents and the editor preview: drawn, or shown as their source when Mermaid rejects them', async () => {
  const workspace = await demoWorkspace();
  const broken = 'this is not a diagram -->';
  // Seven lines: the panel shows it whole.
  const content = `\`\`\`mermaid\ngraph TD\n  A[Browser] --> B(Service)\n\`\`\`\n\`\`\`mermaid\n${broken}\n\`\`\``;
  const doc = await stack.call('alice', 'document.create', { workspace_id: workspace.id, title: unique('Diagrams'), content });
  const page = await openDocuments(workspace);
  const shown = async (area) => {
    const boxes = area.locator('.mermaid-container');
    await area.locator('.mermaid-container.mermaid-rendered').waitFor();
    await area.locator('.mermaid-container.mermaid-error').waitFor();
    assert.equal(await boxes.count(), 2);
    assert.equal(await boxes.nth(0).locator('svg').count(), 1);
    assert.match(await boxes.nth(0).textContent(), /Browser/);
    assert.equal(await boxes.nth(1).locator('svg').count(), 0);
    assert.equal(await boxes.nth(1).locator('pre code').textContent(), broken);
    assert.doesNotMatch(await area.textContent(), /Syntax error/);
  };
  await page.evaluate((id) => window.showDocumentDetail(id), doc.id);
  await shown(page.locator('#doc-detail-body'));
  await page.click('#doc-detail-panel [title="Open in full-screen editor"]');
  await page.locator('#mdEditorModal.show').waitFor();
  await shown(page.locator('#md-editor-preview'));
  // Mermaid leaves no stray drawing of a rejected diagram in the page.
  assert.doesNotMatch(await page.locator('body').textContent(), /Syntax error/);
  assert.deepEqual(page.errors, []);
});
