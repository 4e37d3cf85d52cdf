// The administration dashboard against the local stack (signed in as alice,
// the administrator): tabs and the address-bar fragment, statistics, the
// workspaces, channels, users and messages tables with their dialogs, the
// theme, and accessibility. Run: VORN_BUILD_DIR=build node --test tests/e2e/dashboard/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT } from '../support/stack.mjs';
import { accessibilityFindings } from '../support/axe.mjs';
import { useChatStack } from '../support/chat.mjs';
import { answerCalls, nextCall, nextConfirm, openDashboard, rewriteResult, stopAnswering, toast } from '../support/dashboard.mjs';

let stack, browser;
useChatStack('vorn-dash-', (s, b) => { stack = s; browser = b; });

let counter = 0;
const unique = (label) => `${label}-${process.pid}-${++counter}`;

const visibleTab = (page) => page.evaluate(() => [...document.querySelectorAll('.tab-pane-view')].filter((p) => !p.hidden).map((p) => p.id));

test('tabs follow the address-bar fragment, back and forward; unknown fragments open the overview', async () => {
  const page = await openDashboard(browser, stack, { hash: '#users' });
  assert.deepEqual(await visibleTab(page), ['tab-users']);
  assert.equal(await page.getAttribute('[data-tab="users"]', 'aria-selected'), 'true');
  await page.locator('#user-table tr[data-kind="user"]').first().waitFor();

  const loaded = nextCall(page, 'workspace.list');
  await page.click('[data-tab="workspaces"]');
  await loaded;
  assert.equal(await page.evaluate(() => location.hash), '#workspaces');
  assert.deepEqual(await visibleTab(page), ['tab-workspaces']);
  assert.equal(await page.getAttribute('[data-tab="users"]', 'aria-selected'), 'false');

  await page.goBack();
  await page.waitForFunction(() => !document.getElementById('tab-users').hidden);
  for (const fragment of ['#no-such-tab', '#%zz']) {
    await page.goto(page.url().replace(/#.*/, fragment));
    await page.reload();
    await page.waitForFunction(() => location.hash === '#overview' && !document.getElementById('tab-overview').hidden);
  }

  assert.deepEqual(page.errors, []);
});

test('statistics fill the sidebar and the badges; a missing count reads "--" and 0', async () => {
  const metrics = await stack.call('alice', 'system.metrics');
  const page = await openDashboard(browser, stack);
  await page.waitForFunction((n) => document.getElementById('stat-users').textContent === String(n), metrics.users);
  for (const name of ['workspaces', 'channels', 'users', 'messages', 'documents', 'groups']) {
    assert.equal(await page.textContent(`#stat-${name}`), String(metrics[name]), name);
    assert.equal(await page.textContent(`#badge-${name}`), String(metrics[name]), name);
  }
  await rewriteResult(page, 'system.metrics', ({ documents, ...rest }) => rest);
  await page.evaluate(() => window.refreshAll());
  await page.waitForFunction(() => document.getElementById('stat-documents').textContent === '--');
  assert.equal(await page.textContent('#badge-documents'), '0');
  assert.equal(await page.textContent('#stat-users'), String(metrics.users));
});

test('overview: health, uptime as seconds, minutes or hours and minutes, recent workspaces and users', async () => {
  const page = await openDashboard(browser, stack);
  assert.equal(await page.textContent('#stat-health'), 'ok');
  await page.locator('#recent-workspaces tr').getByText('Vorn Demo').waitFor();
  await page.locator('#recent-users tr').getByText('alice', { exact: true }).waitFor();
  let uptime = 0;
  await rewriteResult(page, 'rpc.health', (result) => ({ ...result, uptime_secs: uptime }));
  for (const [seconds, text] of [[59, '59s'], [3599, '59m'], [3661, '1h 1m']]) {
    uptime = seconds;
    await page.evaluate(() => window.refreshAll());
    await page.waitForFunction((t) => document.querySelector('#global-stats-sidebar #stat-uptime').textContent === t, text);
  }
  await stopAnswering(page);
  await answerCalls(page, 'rpc.health', (route) => route.fulfill({ status: 502, body: 'bad gateway' }));
  await page.evaluate(() => window.refreshAll());
  await page.waitForFunction(() => document.getElementById('stat-health').textContent === 'error');
  assert.match(await page.getAttribute('#stat-health', 'class'), /text-danger/);
});

test('workspaces: create (name required), edit, and delete after confirming', async () => {
  const page = await openDashboard(browser, stack, { hash: '#workspaces' });
  await page.click('#tab-workspaces button:has-text("New Workspace")');
  await page.locator('#createWsModal.show').waitFor();
  await page.click('#createWsModal button:has-text("Create")');
  assert.match(await toast(page, 'Name is required'), /toast-warning/);

  const name = unique('ws');
  await page.fill('#new-ws-name', name);
  await page.fill('#new-ws-desc', 'made <b>by</b> the test');
  await page.click('#createWsModal button:has-text("Create")');
  assert.match(await toast(page, 'Workspace created'), /toast-success/);
  await page.locator('#createWsModal').waitFor({ state: 'hidden' });
  assert.equal(await page.inputValue('#new-ws-name'), '');
  const row = page.locator('#ws-table tr', { hasText: name });
  await row.waitFor();
  assert.ok((await row.innerText()).includes('made <b>by</b> the test'), 'description shown as text');

  await row.getByRole('button', { name: `Edit ${name}` }).click();
  await page.locator('#editWsModal.show').waitFor();
  assert.equal(await page.inputValue('#edit-ws-name'), name);
  await page.fill('#edit-ws-name', `${name}-renamed`);
  await page.click('#editWsModal button:has-text("Save")');
  await toast(page, 'Workspace updated');
  const renamed = page.locator('#ws-table tr', { hasText: `${name}-renamed` });
  await renamed.waitFor();

  // Dismissing the confirmation keeps it; accepting deletes it.
  const dismissed = nextConfirm(page, false);
  await renamed.getByRole('button', { name: /^Delete/ }).click();
  assert.equal(await dismissed, 'Delete this workspace? This will also delete all channels, messages, and documents in it.');
  const accepted = nextConfirm(page, true);
  await renamed.getByRole('button', { name: /^Delete/ }).click();
  await accepted;
  await toast(page, 'Workspace deleted');
  await renamed.waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});

test('channels: a workspace first, then create, edit, archive from the context menu, and delete', async () => {
  const page = await openDashboard(browser, stack, { hash: '#channels' });
  await page.locator('#ch-table').getByText('Select a workspace first').waitFor();
  await page.click('#tab-channels button:has-text("New Channel")');
  await page.locator('#createChModal.show').waitFor();
  await page.fill('#new-ch-name', 'nowhere');
  await page.click('#createChModal button:has-text("Create")');
  assert.match(await toast(page, 'Select a workspace first'), /toast-warning/);
  await page.click('#createChModal .btn-close');
  await page.locator('#createChModal').waitFor({ state: 'hidden' });

  const demo = (await stack.call('alice', 'workspace.list')).find((w) => w.name === 'Vorn Demo');
  await page.selectOption('#ch-ws-select', String(demo.id));
  await page.locator('#ch-table tr', { hasText: '# general' }).waitFor();

  const name = unique('ch');
  await page.click('#tab-channels button:has-text("New Channel")');
  await page.locator('#createChModal.show').waitFor();
  await page.fill('#new-ch-name', name);
  await page.selectOption('#new-ch-kind', 'group');
  await page.check('#new-ch-private');
  const params = nextCall(page, 'channel.create');
  await page.click('#createChModal button:has-text("Create")');
  assert.deepEqual(await params, { workspace_id: demo.id, name, description: '', kind: 'group', is_private: true });
  await toast(page, 'Channel created');
  const row = page.locator('#ch-table tr', { hasText: name });
  await row.waitFor();
  assert.equal(await row.locator('.bi-lock-fill').count(), 1);
  assert.equal(await row.locator('.badge', { hasText: 'group' }).count(), 1);

  await row.getByRole('button', { name: /^Edit/ }).click();
  await page.locator('#editChModal.show').waitFor();
  await page.fill('#edit-ch-desc', 'about things');
  await page.click('#editChModal button:has-text("Save")');
  await toast(page, 'Channel updated');
  await row.getByText('about things').waitFor();

  await row.click({ button: 'right' });
  await page.locator('#ctx-menu.show').waitFor();
  assert.equal(await page.isVisible('#ctx-archive'), true);
  const archiving = nextConfirm(page);
  await page.click('#ctx-archive');
  assert.equal(await archiving, 'Archive this channel?');
  await toast(page, 'Channel archived');
  await row.locator('.badge', { hasText: 'Archived' }).waitFor();
  assert.equal(await row.getByRole('button', { name: /^Archive/ }).count(), 0);
  await row.click({ button: 'right' });
  assert.equal(await page.isVisible('#ctx-archive'), false);
  await page.keyboard.press('Escape');
  await page.locator('#ctx-menu.show').waitFor({ state: 'detached' });

  const deleting = nextConfirm(page);
  await row.getByRole('button', { name: /^Delete/ }).click();
  assert.equal(await deleting, 'Delete this channel permanently?');
  await toast(page, 'Channel deleted');
  await row.waitFor({ state: 'detached' });
  assert.deepEqual(page.errors, []);
});

test('users: create with optional fields sent only when given, edit the status, delete', async () => {
  const page = await openDashboard(browser, stack, { hash: '#users' });
  const name = unique('user');
  await page.click('#tab-users button:has-text("New User")');
  await page.locator('#createUserModal.show').waitFor();
  await page.fill('#new-user-name', name);
  await page.fill('#new-user-alias', `${name}-alias`);
  const params = nextCall(page, 'user.create');
  await page.click('#createUserModal button:has-text("Create")');
  assert.deepEqual(await params, { name, alias: `${name}-alias` });
  await toast(page, 'User created');
  const row = page.locator('#user-table tr', { hasText: name });
  await row.waitFor();
  assert.equal(await row.locator('.badge').textContent(), 'offline');

  await row.getByRole('button', { name: /^Edit/ }).click();
  await page.locator('#editUserModal.show').waitFor();
  await page.selectOption('#edit-user-status', 'dnd');
  await page.fill('#edit-user-status-text', 'focus <time>');
  await page.click('#editUserModal button:has-text("Save")');
  await toast(page, 'User updated');
  await row.locator('.badge.text-bg-danger', { hasText: 'dnd' }).waitFor();
  await row.getByText('focus <time>').waitFor();

  const deleting = nextConfirm(page);
  await row.getByRole('button', { name: /^Delete/ }).click();
  assert.equal(await deleting, 'Delete this user?');
  await toast(page, 'User deleted');
  await row.waitFor({ state: 'detached' });
  // A failing action keeps its dialog open and says why.
  await page.click('#tab-users button:has-text("New User")');
  await page.locator('#createUserModal.show').waitFor();
  await page.fill('#new-user-name', 'alice');
  await page.click('#createUserModal button:has-text("Create")');
  assert.match(await toast(page, 'Error: invalid params'), /toast-danger/);
  assert.equal(await page.isVisible('#createUserModal'), true);
  assert.deepEqual(page.errors, []);
});

test('messages: post as a user, scripts in markdown stay inert, edit in the full-screen editor, delete', async () => {
  const workspace = (await stack.call('alice', 'workspace.list')).find((w) => w.name === 'Vorn Demo');
  const users = await stack.call('alice', 'user.list');
  const bob = users.find((u) => u.name === 'bob');
  const channel = await stack.call('alice', 'channel.create', { workspace_id: workspace.id, name: unique('msgs') });

  const page = await openDashboard(browser, stack, { hash: '#messages' });
  await page.locator('#msg-list').getByText('Select a workspace and channel to view messages').waitFor();
  await page.fill('#msg-input', 'hello');
  await page.press('#msg-input', 'Enter');
  assert.match(await toast(page, 'Select a channel'), /toast-warning/);

  await page.selectOption('#msg-ws-select', String(workspace.id));
  await page.locator(`#msg-ch-select option[value="${channel.id}"]`).waitFor({ state: 'attached' });
  await page.selectOption('#msg-ch-select', String(channel.id));
  await page.locator('#msg-list').getByText('No messages in this channel').waitFor();
  await page.locator('#ws-status').getByText('Connected to real-time channel').waitFor();
  await page.click('#tab-messages button:has-text("Send")');
  assert.match(await toast(page, 'Select a user'), /toast-warning/);

  await page.selectOption('#msg-user-select', String(bob.id));
  const hostile = 'Look **here** <script>window.__ran = 1</script> [x](javascript:window.__ran=2) <img src=x onerror="window.__ran=3">';
  await page.fill('#msg-input', hostile);
  const sent = nextCall(page, 'message.send');
  await page.press('#msg-input', 'Enter');
  assert.deepEqual(await sent, { channel_id: channel.id, user_id: bob.id, content: hostile });
  const card = page.locator('#msg-list .msg-card').first();
  await card.locator('strong', { hasText: 'here' }).waitFor();
  assert.equal(await page.inputValue('#msg-input'), '');
  assert.equal(await card.locator('script').count(), 0);
  assert.equal(await card.locator('[onerror]').count(), 0);
  assert.equal(await card.locator('a[href^="javascript"]').count(), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.ok((await card.innerText()).startsWith('bob'));

  // Edit from the context menu, in the full-screen editor with its preview.
  await card.click({ button: 'right' });
  await page.click('#ctx-edit');
  await page.locator('#mdEditorModal.show').waitFor();
  assert.equal(await page.isVisible('#md-editor-title'), false);
  assert.equal(await page.inputValue('#md-editor-textarea'), hostile);
  await page.fill('#md-editor-textarea', '# Edited\n\nnow *better*');
  await page.locator('#md-editor-preview h1', { hasText: 'Edited' }).waitFor();
  assert.equal(await page.textContent('#md-editor-stats'), '4 words, 22 characters');
  await page.click('#md-editor-save-btn');
  await toast(page, 'Message updated');
  await page.locator('#mdEditorModal').waitFor({ state: 'hidden' });
  await card.locator('h1', { hasText: 'Edited' }).waitFor();
  await card.locator('.badge', { hasText: 'edited' }).waitFor();

  const deleting = nextConfirm(page);
  await card.click({ button: 'right' });
  await page.click('#ctx-delete');
  assert.equal(await deleting, 'Delete this message permanently?');
  await toast(page, 'Message deleted');
  await page.locator('#msg-list').getByText('No messages in this channel').waitFor();
  assert.deepEqual(page.errors, []);
});

test('theme: the toggle, its stored choice, the hosting frame\'s theme-change and vorn:theme messages', async () => {
  const page = await openDashboard(browser, stack);
  const look = () => page.evaluate(() => ({
    theme: document.documentElement.getAttribute('data-bs-theme'),
    icon: document.getElementById('theme-icon').className,
    dark: document.getElementById('hljs-theme-dark').disabled,
    light: document.getElementById('hljs-theme-light').disabled,
    stored: localStorage.getItem('vorn_assistance-theme'),
  }));
  assert.deepEqual(await look(), { theme: 'dark', icon: 'bi bi-sun', dark: false, light: true, stored: null });
  await page.click('#theme-toggle');
  assert.deepEqual(await look(), { theme: 'light', icon: 'bi bi-moon', dark: true, light: false, stored: 'light' });
  await page.reload();
  await page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'light');
  assert.equal((await look()).icon, 'bi bi-moon');

  await page.evaluate(() => window.postMessage({ type: 'theme-change', theme: 'dark' }, '*'));
  await page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'dark');
  assert.deepEqual(await look(), { theme: 'dark', icon: 'bi bi-sun', dark: false, light: true, stored: 'dark' });
  await page.evaluate(() => window.postMessage({ type: 'theme-change', theme: 'x" onload="alert(1)' }, '*'));
  await page.evaluate(() => window.postMessage({ type: 'vorn:theme', vars: { '--bs-body-bg': '#000', color: 'red' }, mode: 'light' }, '*'));
  await page.waitForFunction(() => document.documentElement.getAttribute('data-bs-theme') === 'light');
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--bs-body-bg')), '#000');
  assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('color')), '');
});

// What each tab shows once its data is drawn.
const DRAWN = {
  overview: '#recent-users tr',
  workspaces: '#ws-table tr[data-kind]',
  channels: '#ch-table tr',
  users: '#user-table tr[data-kind]',
  messages: '#msg-list p',
  documents: '#doc-table tr',
  groups: '#grp-table tr',
  'api-docs': '#api-docs-content .api-family',
};

test('no accessibility findings (moderate and above) on each built tab, in both themes', async () => {
  const page = await openDashboard(browser, stack);
  const findings = [];
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    for (const [tab, drawn] of Object.entries(DRAWN)) {
      await page.click(`[data-tab="${tab}"]`);
      await page.locator(drawn).first().waitFor();
      for (const finding of await accessibilityFindings(page, { moderate: true })) findings.push(`${theme}/${tab}: ${finding}`);
    }
  }
  assert.deepEqual(findings, []);
});

// The README's pictures: written to docs/screenshots/ with
// VORN_UPDATE_SCREENSHOTS=1, otherwise made and checked in a scratch folder.
test('screenshots of the users tab in both themes', async () => {
  const keep = Boolean(process.env.VORN_UPDATE_SCREENSHOTS);
  const folder = keep ? join(ROOT, 'docs', 'screenshots') : mkdtempSync(join(tmpdir(), 'vorn-shots-'));
  mkdirSync(folder, { recursive: true });
  try {
    for (const theme of ['dark', 'light']) {
      const page = await openDashboard(browser, stack, { hash: '#users', viewport: { width: 1120, height: 600 } });
      if (theme === 'light') await page.click('#theme-toggle');
      await page.locator('#user-table tr[data-kind]').first().waitFor();
      await page.waitForFunction(() => document.getElementById('stat-uptime').textContent !== '-');
      await page.mouse.move(600, 590);
      const file = join(folder, `dashboard-${theme}.png`);
      await page.screenshot({ path: file, animations: 'disabled' });
      const size = statSync(file).size;
      assert.ok(size > 5000 && size < 250000, `${theme}: ${size} bytes`);
      await page.context().close();
    }
  } finally {
    if (!keep) rmSync(folder, { recursive: true, force: true });
  }
});
