// The message editor page (/editor) against the local stack: start-up with and
// without an id, toolbar insertions, and saving back to the chat tab through
// the browser storage. Run: VORN_BUILD_DIR=build node --test tests/e2e/editor/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { accessibilityFindings } from '../support/axe.mjs';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-editor-', (s, b) => { stack = s; browser = b; });

// The editor page for `id` in the context of `page`, after storing `text` under the input key.
async function openEditor(context, id, text) {
  const editor = await context.newPage();
  editor.errors = [];
  editor.on('pageerror', (error) => editor.errors.push(String(error)));
  await editor.goto(`${stack.base}${UI_PATH}/editor${id === undefined ? '' : `?id=${id}`}`);
  if (text !== undefined) {
    await editor.evaluate(([key, value]) => localStorage.setItem(key, value), [`vorn-edit-msg-${id}`, text]);
    await editor.reload();
  }
  await editor.waitForFunction(() => typeof window.saveEdit === 'function');
  return editor;
}

const status = (page) => page.textContent('#editor-status');

test('without an id the page says it can be closed; with an unknown text it opens empty and refuses blank text', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'bob', password: stack.creds.bob } });
  const bare = await openEditor(context);
  assert.equal(await status(bare), 'No message ID — this tab can be closed.');
  assert.equal(await bare.isDisabled('#save-btn'), true);
  let calls = 0;
  bare.on('request', (r) => { if (r.method() === 'POST') calls += 1; });
  await bare.evaluate(() => window.saveEdit());

  const empty = await openEditor(context, 42);
  empty.on('request', (r) => { if (r.method() === 'POST') calls += 1; });
  assert.equal(await empty.inputValue('#editor-source'), '');
  await empty.fill('#editor-source', '  \n ');
  await empty.click('#save-btn');
  assert.equal(await status(empty), 'Message cannot be empty.');
  assert.equal(calls, 0);
  assert.deepEqual([...bare.errors, ...empty.errors], []);
});

test('Bold wraps the selection, or leaves the caret between the pairs; scripts in the source stay inert', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'bob', password: stack.creds.bob } });
  const editor = await openEditor(context, 7, 'word <script>window.__ran = 1</script>');
  await editor.locator('#editor-preview').getByText('word').waitFor();
  assert.equal(await editor.locator('#editor-preview script').count(), 0);
  await editor.$eval('#editor-source', (area) => area.setSelectionRange(0, 4));
  await editor.click('button[title="Bold"]');
  assert.match(await editor.inputValue('#editor-source'), /^\*\*word\*\* /);
  await editor.locator('#editor-preview strong', { hasText: 'word' }).waitFor();

  await editor.fill('#editor-source', '');
  await editor.click('button[title="Bold"]');
  assert.equal(await editor.inputValue('#editor-source'), '****');
  assert.deepEqual(await editor.$eval('#editor-source', (a) => [a.selectionStart, a.selectionEnd]), [2, 2]);
  assert.equal(await editor.evaluate(() => window.__ran), undefined);
  assert.deepEqual(editor.errors, []);
});

test('"Open in editor" on an own message: saving updates it, hands the text to the chat tab ("Message updated") and closes the editor', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'editor');
  const message = await post(stack, 'bob', users.bob.id, channel.id, 'first draft');
  const others = await post(stack, 'alice', users.alice.id, channel.id, 'not yours');
  const chat = await openChat(browser, stack, 'bob', channelHash(workspace, channel));
  const menu = chat.locator('#msg-context-menu');

  // Only the user's own messages offer the editor.
  await (await waitForMessage(chat, others.id)).click({ button: 'right' });
  await menu.getByRole('menuitem', { name: 'Copy text' }).waitFor();
  assert.equal(await menu.getByRole('menuitem', { name: 'Open in editor' }).count(), 0);
  await chat.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });

  await (await waitForMessage(chat, message.id)).click({ button: 'right' });
  const [editor] = await Promise.all([
    chat.waitForEvent('popup'),
    menu.getByRole('menuitem', { name: 'Open in editor' }).click(),
  ]);
  // The popup starts on about:blank: wait for the editor page itself before reading its field.
  await editor.waitForURL(new RegExp(`${UI_PATH}/editor\\?id=${message.id}$`));
  await editor.waitForFunction(() => (document.getElementById('editor-source')?.value ?? '') !== '');
  assert.equal(await editor.inputValue('#editor-source'), 'first draft');
  await editor.fill('#editor-source', '  **second** draft \n');
  const closed = editor.waitForEvent('close');
  await editor.keyboard.press('Control+Enter');
  await closed;

  const card = await waitForMessage(chat, message.id);
  await card.locator('strong', { hasText: 'second' }).waitFor();
  await chat.getByText('Message updated').first().waitFor();
  assert.equal((await stack.call('bob', 'message.get', { id: message.id })).content, '**second** draft');
  assert.deepEqual(await chat.evaluate((id) => [localStorage.getItem(`vorn-edit-msg-${id}`), localStorage.getItem(`vorn-edit-saved-${id}`)], message.id),
    [null, null]);
  assert.deepEqual(chat.errors, []);
});

test('its inline script, the handlers\' binding and the three libraries; code highlighted, a diagram shown as its source; no accessibility findings in either theme', async () => {
  const context = await browser.newContext({ httpCredentials: { username: 'bob', password: stack.creds.bob } });
  const editor = await openEditor(context, 9, '# Plan\n\n```js\nconst a = 1;\n```\n\n```mermaid\ngraph TD\n  A --> B\n```');
  const scripts = await editor.$$eval('script', (all) => all.map((s) => s.getAttribute('src') || 'inline'));
  assert.deepEqual(scripts.map((src) => src.replace(/^.*\/static\/js\//, '')), ['marked.min.js', 'purify.min.js', 'highlight.min.js', 'inline', 'inline']);
  const preview = editor.locator('#editor-preview');
  await preview.locator('pre code .hljs-keyword', { hasText: 'const' }).waitFor();
  assert.equal(await preview.locator('pre code.language-mermaid').textContent(), 'graph TD\n  A --> B');
  for (const theme of ['dark', 'light']) {
    await editor.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(editor, { moderate: true }), [], theme);
  }
  // The status line's red and green, too.
  await editor.fill('#editor-source', ' ');
  await editor.click('#save-btn');
  await editor.locator('#editor-status.err').waitFor();
  await editor.evaluate(() => document.getElementById('editor-status').insertAdjacentHTML('afterend', '<div class="editor-status ok">Saved! Closing…</div>'));
  for (const theme of ['dark', 'light']) {
    await editor.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(editor, { moderate: true }), [], `${theme}, red and green`);
  }
  assert.deepEqual(editor.errors, []);
});
