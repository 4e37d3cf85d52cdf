// Canvases in the chat client (the sidebar list with its menu, "New canvas",
// the picker, cards and the cross-tab notice) and the huddle controls, with a
// scripted stand-in for the huddle module and without it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accessibilityFindings, answerConfirmation, channelHash, newChannel, openChat, post, useChatStack, waitForMessage,
} from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-canvases-', (s, b) => { stack = s; browser = b; });

const canvasRow = (page, title) => page.locator('#canvas-list .canvas-item', { hasText: title });

test('canvas list, menu, new canvas, picker, cards and the cross-tab notice', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'canvas');
  const roadmap = (await stack.call('alice', 'canvas.list', { workspace_id: workspace.id })).find((c) => c.title === 'Roadmap');
  const bobs = await stack.call('bob', 'canvas.create', { workspace_id: workspace.id, title: 'Bob <notes>', created_by: users.bob.id });
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  await alice.context().grantPermissions(['clipboard-read', 'clipboard-write']);

  // Rows: others' canvases name their creator; titles stay text.
  await canvasRow(alice, 'Bob <notes>').getByText(/^bob · /).waitFor();
  await canvasRow(alice, 'Roadmap').waitFor();
  assert.equal(await canvasRow(alice, 'Roadmap').locator('.bi-file-earmark-text').count(), 1);
  assert.equal(await canvasRow(alice, 'Bob <notes>').locator('.bi-file-earmark-person').count(), 1);

  // Clicking a row opens the canvas page in a new tab.
  const [tab] = await Promise.all([alice.waitForEvent('popup'), canvasRow(alice, 'Roadmap').locator('button').click()]);
  assert.match(tab.url(), new RegExp(`/vorn_assistance/ui/canvas/${roadmap.id}$`));
  await tab.close();

  // Context menu: no Delete on someone else's canvas; Copy link on one's own.
  await canvasRow(alice, 'Bob <notes>').click({ button: 'right' });
  const menu = alice.locator('#canvas-context-menu');
  await menu.getByRole('menuitem', { name: 'Copy link' }).waitFor();
  assert.equal(await menu.getByRole('menuitem', { name: 'Delete' }).count(), 0);
  await alice.locator('#messages-container').click({ position: { x: 5, y: 5 } });
  await menu.waitFor({ state: 'detached' });
  await canvasRow(alice, 'Roadmap').click({ button: 'right' });
  await menu.getByRole('menuitem', { name: 'Copy link' }).click();
  await alice.locator('.toast').getByText('Link copied').waitFor();
  assert.equal(await alice.evaluate(() => navigator.clipboard.readText()),
    `${stack.base}/vorn_assistance/ui/canvas/${roadmap.id}`);

  // New canvas: first in the list, opened in a new tab.
  const [created] = await Promise.all([alice.waitForEvent('popup'), alice.locator('button[title="New canvas"]').click()]);
  await alice.locator('#canvas-list .canvas-item').first().getByText('Untitled canvas').waitFor();
  const fresh = (await stack.call('alice', 'canvas.list', { workspace_id: workspace.id })).find((c) => c.title === 'Untitled canvas');
  await created.waitForURL(new RegExp(`/canvas/${fresh.id}$`));
  await created.close();

  // Delete one's own canvas after confirming.
  await canvasRow(alice, 'Untitled canvas').click({ button: 'right' });
  await menu.getByRole('menuitem', { name: 'Delete' }).click();
  assert.equal((await answerConfirmation(alice)).heading, 'Delete "Untitled canvas"?');
  await alice.locator('.toast').getByText('Canvas deleted').waitFor();
  await canvasRow(alice, 'Untitled canvas').waitFor({ state: 'detached' });

  // The picker filters, inserts at the caret and enables sending.
  const input = alice.locator('#msg-input');
  await input.fill('see ');
  await alice.locator('#channel-view button[title="Insert canvas"]').click();
  const picker = alice.locator('#canvas-picker-modal');
  await picker.getByRole('textbox', { name: 'Search canvases' }).fill('road');
  assert.equal(await picker.locator('[data-pick]', { hasText: 'Bob <notes>' }).count(), 0);
  await picker.getByRole('textbox', { name: 'Search canvases' }).fill('zzz');
  await picker.getByText('No canvases found').waitFor();
  await picker.getByRole('textbox', { name: 'Search canvases' }).fill('road');
  await picker.locator('[data-pick]', { hasText: 'Roadmap' }).click();
  await picker.waitFor({ state: 'hidden' });
  assert.equal(await input.inputValue(), `see [canvas:${roadmap.id}]`);
  assert.equal(await alice.locator('#send-btn').isEnabled(), true);
  await input.press('Enter');

  // Cards: the preview's title and creator; a missing canvas keeps its number.
  const card = alice.locator(`#messages-list a.canvas-card[data-canvas-id="${roadmap.id}"]`).last();
  await card.locator('.canvas-card-title', { hasText: 'Roadmap' }).waitFor();
  await card.locator('.canvas-card-meta', { hasText: /^alice · / }).waitFor();
  const previewFailed = alice.waitForEvent('console', (m) => m.text().startsWith('Canvas preview failed:'));
  const missing = await post(stack, 'bob', users.bob.id, channel.id, 'gone: [canvas:999999]');
  const lost = (await waitForMessage(alice, missing.id)).locator('a.canvas-card .canvas-card-title');
  await previewFailed;
  assert.equal(await lost.textContent(), 'Canvas #999999');

  // Another tab says a canvas changed: the list reloads.
  await stack.call('alice', 'canvas.update', { id: roadmap.id, title: 'Roadmap 2027' });
  const other = await alice.context().newPage();
  await other.goto(`${stack.base}/`);
  await other.evaluate(() => new BroadcastChannel('vorn-collab-canvas').postMessage({ type: 'canvas.changed' }));
  await canvasRow(alice, 'Roadmap 2027').waitFor();
  assert.deepEqual(alice.errors, []);
});

// A scripted huddle module: records the calls and reports its state.
function installStandIn(anchorId) {
  const calls = [];
  let onChange = null;
  let call = { active: false, room: null, participants: [], muted: false };
  let huddle = null;
  const changed = () => { if (onChange) onChange(call); };
  window.huddleCalls = calls;
  window.HuddleManager = {
    getState: () => call,
    setOnStateChange: (fn) => { onChange = fn; },
    handleWsEvent: () => {},
    list: (channelId) => { calls.push(['list', channelId]); return Promise.resolve(huddle && huddle.channel_id === channelId ? [huddle] : []); },
    joinHuddle: (channelId) => {
      calls.push(['join', channelId]);
      huddle = { channel_id: channelId, thread_message_id: anchorId, participant_count: 2 };
      call = { active: true, room: { channel_id: channelId }, muted: false,
        participants: [{ user_name: 'alice', speaking: true, muted: false }, { user_name: 'bob <b>', speaking: false, muted: true }] };
      changed();
      return Promise.resolve(huddle);
    },
    leaveHuddle: () => { calls.push(['leave']); huddle = null; call = { active: false, room: null, participants: [], muted: false }; changed(); return Promise.resolve(); },
    toggleMute: () => { calls.push(['mute']); call = { ...call, muted: !call.muted }; changed(); },
  };
}

test('huddle controls drive the huddle module; without it they say it is not loaded', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'huddle');
  const anchor = await post(stack, 'alice', users.alice.id, channel.id, 'huddle anchor stand-in');
  const hash = channelHash(workspace, channel);

  // Without the module (a router or build that lacks js/huddle.js): a toast, nothing else.
  const withoutModule = (page) => page.route('**/static/js/huddle.js', (route) => route.fulfill({ status: 404, body: '' }));
  const plain = await openChat(browser, stack, 'alice', hash, { prepare: withoutModule });
  await plain.locator('#huddle-btn').click();
  await plain.locator('.toast.error').getByText('Huddle feature not loaded').waitFor();
  assert.equal(await plain.locator('#huddle-bar').isHidden(), true);
  assert.equal(await plain.locator('#huddle-btn-label').textContent(), 'Huddle');
  await plain.context().close();

  const alice = await openChat(browser, stack, 'alice', hash, {
    prepare: async (page) => { await withoutModule(page); await page.addInitScript(installStandIn, anchor.id); },
  });
  await alice.locator('#huddle-btn').click();
  await alice.locator('#huddle-bar-title', { hasText: `Huddle in #${channel.name}` }).waitFor();
  await alice.locator('#huddle-btn.active #huddle-btn-label', { hasText: 'In huddle' }).waitFor();
  await alice.locator('#thread-panel:not([hidden])').waitFor();
  await alice.waitForFunction((id) => state.threadParent && state.threadParent.id === id, anchor.id);
  const people = alice.locator('#huddle-participants .huddle-avatar');
  assert.equal(await people.count(), 2);
  assert.equal(await people.nth(0).getAttribute('title'), 'alice (speaking)');
  assert.equal(await people.nth(1).getAttribute('class'), 'huddle-avatar muted');
  assert.equal(await people.nth(1).getAttribute('title'), 'bob <b>');
  await alice.locator(`#channels-list .huddle-indicator[data-channel-id="${channel.id}"]`).waitFor();

  await alice.locator('#huddle-mute-btn').click();
  await alice.locator('#huddle-mute-btn .bi-mic-mute').waitFor();

  await alice.locator('#huddle-btn').click();
  await alice.locator('#huddle-bar').waitFor({ state: 'hidden' });
  await alice.locator('#huddle-btn-label', { hasText: /^Huddle$/ }).waitFor();
  await alice.locator(`#channels-list .huddle-indicator[data-channel-id="${channel.id}"]`).waitFor({ state: 'detached' });
  const done = await alice.evaluate(() => window.huddleCalls.map((c) => c[0]).filter((c) => c !== 'list'));
  assert.deepEqual(done, ['join', 'mute', 'leave']);
  assert.deepEqual(alice.errors, []);
});

// The canvas page's answer to its next "canvas.update" whose content holds `text`.
const savedWith = (page, text) => page.waitForResponse((r) => {
  const { method, params } = JSON.parse(r.request().postData() || '{}');
  return r.url().endsWith('/rpc') && method === 'canvas.update' && params.content.includes(text);
});

test('the canvas page: "New canvas" opens it, edits autosave, the chat list follows; a failed save says so; delete', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'canvas-page');
  const alice = await openChat(browser, stack, 'alice', channelHash(workspace, channel));

  // "New canvas" opens a working page on the new canvas.
  const [page] = await Promise.all([alice.waitForEvent('popup'), alice.locator('button[title="New canvas"]').click()]);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await page.waitForURL(/\/canvas\/\d+$/);
  const id = Number(page.url().split('/').pop());
  const title = page.getByRole('textbox', { name: 'Canvas title' });
  await title.and(page.locator(':enabled')).waitFor();
  assert.equal(await title.inputValue(), 'Untitled canvas');
  await page.locator('#canvas-status', { hasText: 'Saved' }).waitFor();
  assert.equal(await page.locator('#canvas-delete').isVisible(), true, 'the creator may delete');
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(page, { moderate: true }), [], theme);
  }

  // Title and body: one save after the typing stops; the chat list follows.
  await title.fill('Launch <plan>');
  await page.locator('#canvas-status', { hasText: 'Unsaved changes' }).waitFor();
  const body = page.locator('#canvas-editor .tiptap');
  await body.click();
  await page.getByRole('button', { name: 'Heading 1' }).click();
  await page.keyboard.type('Goals');
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Bullet list' }).click();
  const first = savedWith(page, 'ship it');
  await page.keyboard.type('ship it');
  assert.equal((await first).ok(), true);
  await page.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
  assert.equal(await page.title(), 'Launch <plan> — Vorn Collab');
  const stored = await stack.call('alice', 'canvas.get', { id });
  assert.deepEqual([stored.title, stored.content], ['Launch <plan>', '# Goals\n\n- ship it']);
  await canvasRow(alice, 'Launch <plan>').waitFor();

  // The stored markdown comes back as the same rich text; markup in it stays inert.
  await stack.call('alice', 'canvas.update', { id, content: '# Goals\n\n- ship **it**\n\n<img src=x onerror="window.__ran=1">' });
  await page.reload();
  await page.locator('#canvas-editor .tiptap h1', { hasText: 'Goals' }).waitFor();
  await page.locator('#canvas-editor .tiptap li strong', { hasText: 'it' }).waitFor();
  assert.equal(await page.locator('#canvas-editor img[onerror]').count(), 0);
  assert.equal(await page.evaluate(() => window.__ran), undefined);

  // A save the backend refuses: the status and a toast say so; the next edit saves.
  await page.route('**/rpc', (route) => (JSON.parse(route.request().postData() || '{}').method === 'canvas.update'
    ? route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: 1, error: { code: -32000, message: 'disk full' } }) })
    : route.continue()));
  await body.click();
  await page.keyboard.press('Control+End');
  await page.keyboard.type(' now');
  await page.locator('.toast.error', { hasText: 'Failed to save canvas: disk full' }).waitFor();
  await page.locator('#canvas-status', { hasText: 'Save failed' }).waitFor();
  await page.unroute('**/rpc');
  const retry = savedWith(page, 'now');
  await page.keyboard.press('Control+s');
  await retry;
  await page.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
  assert.match((await stack.call('alice', 'canvas.get', { id })).content, /now/);

  // Deleting from the page: confirmed, the page says so, the chat list drops the row.
  await page.locator('#canvas-delete').click();
  const confirm = page.locator('dialog.canvas-confirm');
  assert.equal(await confirm.locator('p').innerText(), 'Delete "Launch <plan>"?');
  await confirm.getByRole('button', { name: 'Delete' }).click();
  await page.getByRole('heading', { name: 'Canvas deleted' }).waitFor();
  await canvasRow(alice, 'Launch <plan>').waitFor({ state: 'detached' });
  assert.deepEqual([...alice.errors, ...page.errors], []);

  // Someone else's canvas (bob is no administrator): no Delete button; an
  // unknown canvas says it cannot be opened.
  const alices = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Alice', created_by: users.alice.id });
  const bob = await (await browser.newContext({ httpCredentials: { username: 'bob', password: stack.creds.bob } })).newPage();
  await bob.goto(`${stack.base}/vorn_assistance/ui/canvas/${alices.id}`);
  await bob.locator('#canvas-status', { hasText: 'Saved' }).waitFor();
  assert.equal(await bob.getByRole('textbox', { name: 'Canvas title' }).inputValue(), 'Alice');
  assert.equal(await bob.locator('#canvas-delete').isHidden(), true);
  await bob.goto(`${stack.base}/vorn_assistance/ui/canvas/999999`);
  await bob.getByRole('heading', { name: 'Could not open this canvas' }).waitFor();
});

// Awkward text for the editor: each paragraph or heading must come back as it was.
const run = (value, ...marks) => ({ type: 'text', text: value, ...(marks.length ? { marks: marks.map((type) => ({ type })) } : {}) });
const BR = { type: 'hardBreak' };
const para = (...parts) => ({ type: 'paragraph', content: parts.map((part) => (typeof part === 'string' ? run(part) : part)) });
const heading = (level, ...parts) => ({ ...para(...parts), type: 'heading', attrs: { level } });
const AWKWARD = {
  type: 'doc',
  content: [
    para('&#169; &#x2014; &amp;'), heading(3, 'C# #'), para('***'), para('___'), para('-'), para('title', BR, '==='),
    para('title', BR, '---'), para(), para(), para('    four spaces'), para('\ttab'), para('a  b   c '), para(run('a`b', 'code')),
    para(run('``x``', 'code'), ' ', run(' pad ', 'code')), para('1. not a list'), para('# not a heading'), para('> not a quote'),
    para('+ x'), para('see http://x.test\\> and a@b.test'), para(BR, 'a', BR, BR, 'b', BR), heading(1, 'one', BR, 'two'),
    { type: 'codeBlock', attrs: { language: null }, content: [run('```\n  indented')] }, para('awkward end'),
  ],
};

test('the canvas page keeps the text as typed through a save and a reload', async () => {
  const { workspace, users } = await newChannel(stack, 'canvas-text');
  const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Text', created_by: users.alice.id });
  const page = await (await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } })).newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  const open = async () => {
    await page.goto(`${stack.base}/vorn_assistance/ui/canvas/${canvas.id}`);
    await page.locator('#canvas-status', { hasText: 'Saved' }).waitFor();
  };
  const editorJson = () => page.evaluate(() => document.querySelector('#canvas-editor .tiptap').editor.getJSON());
  const editorText = () => page.locator('#canvas-editor .tiptap').innerText();
  await open();

  // Typed: what one save and a reload used to change.
  await page.locator('#canvas-editor .tiptap').click();
  await page.keyboard.type('Tom &amp; Jerry &copy; 2026');
  await page.keyboard.press('Enter');
  await page.getByRole('button', { name: 'Heading 2' }).click();
  const typed = savedWith(page, 'Issue');
  await page.keyboard.type('Issue #');
  await typed;
  await page.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
  await open();
  await page.locator('#canvas-editor .tiptap p', { hasText: 'Tom &amp; Jerry &copy; 2026' }).waitFor();
  assert.equal(await page.locator('#canvas-editor .tiptap h2').textContent(), 'Issue #');

  // Set in the editor: the rest, compared as the editor's own tree.
  const saved = savedWith(page, 'awkward end');
  await page.evaluate((doc) => document.querySelector('#canvas-editor .tiptap').editor.commands.setContent(doc), AWKWARD);
  const [before, shown] = [await editorJson(), await editorText()];
  await saved;
  await page.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
  await open();
  assert.deepEqual(await editorJson(), before, (await stack.call('alice', 'canvas.get', { id: canvas.id })).content);
  assert.equal(await editorText(), shown);
  assert.deepEqual(page.errors, []);
});

// A click on a toolbar button leaves the keyboard with the text: keys typed at
// once after any button all land (a button that took the focus until the
// editor's deferred focus lost the first ones). Tab, then Enter, still works.
test('the canvas toolbar keeps every key typed right after a button, and answers the keyboard', async () => {
  const { workspace, users } = await newChannel(stack, 'canvas-toolbar');
  const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Keys', created_by: users.alice.id });
  const page = await (await browser.newContext({ httpCredentials: { username: 'alice', password: stack.creds.alice } })).newPage();
  await page.goto(`${stack.base}/vorn_assistance/ui/canvas/${canvas.id}`);
  await page.locator('#canvas-status', { hasText: 'Saved' }).waitFor();
  const body = page.locator('#canvas-editor .tiptap');
  const buttons = [
    ['Bold', 'strong'], ['Italic', 'em'], ['Strikethrough', 's'], ['Inline code', 'code'], ['Heading 1', 'h1'],
    ['Heading 2', 'h2'], ['Bullet list', 'ul li'], ['Numbered list', 'ol li'], ['Blockquote', 'blockquote'],
    ['Code block', 'pre'], ['Horizontal rule', 'hr + p'],
  ];
  for (const [name, drawn] of buttons) {
    await page.evaluate(() => document.querySelector('#canvas-editor .tiptap').editor.commands.clearContent());
    await body.click();
    await page.getByRole('button', { name, exact: true }).click();
    await page.keyboard.type('Goals');
    await body.locator(drawn, { hasText: 'Goals' }).waitFor();
    assert.equal(await body.textContent(), 'Goals', name);
  }

  // From the keyboard: the button takes the focus, Enter runs it, the text gets the focus back.
  await page.evaluate(() => document.querySelector('#canvas-editor .tiptap').editor.commands.clearContent());
  await body.click();
  const bold = page.getByRole('button', { name: 'Bold', exact: true });
  await bold.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement?.classList.contains('tiptap'));
  await page.keyboard.type('Loud');
  await body.locator('strong', { hasText: 'Loud' }).waitFor();
  assert.equal(await bold.getAttribute('aria-pressed'), 'true');
});
