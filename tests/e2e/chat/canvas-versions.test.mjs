// Two people and one canvas, against the real local stack: a save made on an
// older version is refused, the person keeps their text and is told who
// changed the canvas, and chooses to merge or keep theirs; an open canvas
// follows another person's save, and one with unsaved edits is told.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { newChannel, useChatStack } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-canvas-versions-', (s, b) => { stack = s; browser = b; });

const isCall = (request, method) => request.url().endsWith('/rpc') && (JSON.parse(request.postData() || '{}').method === method);

// The canvas page as `user`, once it has loaded and its live socket has
// opened (it then asks for the canvas again, for saves made before it listened).
async function openCanvas(user, id) {
  const context = await browser.newContext({ httpCredentials: { username: user, password: stack.creds[user] } });
  const page = await context.newPage();
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  let gets = 0;
  const listening = page.waitForResponse((response) => isCall(response.request(), 'canvas.get') && ++gets === 2);
  await page.goto(`${stack.base}${UI_PATH}/canvas/${id}`);
  await page.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
  await listening;
  return page;
}

async function typeAtEnd(page, text) {
  await page.locator('#canvas-editor .tiptap').click();
  await page.keyboard.press('Control+End');
  await page.keyboard.press('Enter');
  await page.keyboard.type(text);
}

const editorText = (page) => page.locator('#canvas-editor .tiptap').innerText();
const stored = async (id) => (await stack.call('alice', 'canvas.get', { id })).content;

// Holds the page's next canvas.update until `release()`; resolves `sent` when it is on its way.
async function holdNextSave(page) {
  let release, sent;
  const released = new Promise((resolve) => { release = resolve; });
  const onItsWay = new Promise((resolve) => { sent = resolve; });
  await page.route('**/rpc', async (route) => {
    if (!isCall(route.request(), 'canvas.update')) return route.continue();
    sent();
    await released;
    return route.continue();
  });
  return { release, onItsWay };
}

for (const choice of ['See both and merge', 'Keep theirs']) {
  test(`two people save one canvas: the second is told and chooses "${choice}"`, async () => {
    const { workspace, users } = await newChannel(stack, 'canvas-two');
    const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Plan', content: '# Plan\n\nthe start', created_by: users.alice.id });
    const alice = await openCanvas('alice', canvas.id);
    const bob = await openCanvas('bob', canvas.id);

    // Bob's save goes out for the version both opened, and waits; Alice's is stored first.
    const held = await holdNextSave(bob);
    await typeAtEnd(bob, "bob's line");
    await held.onItsWay;
    const alicesSave = alice.waitForResponse((r) => isCall(r.request(), 'canvas.update'));
    await typeAtEnd(alice, "alice's line");
    await alicesSave;
    await alice.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
    held.release();

    // Bob is told, by name, and his text is still on screen, not saved.
    const notice = bob.locator('#canvas-conflict');
    await notice.getByText('alice changed this canvas', { exact: true }).waitFor();
    assert.equal(await notice.getAttribute('role'), 'alert');
    assert.match(await editorText(bob), /bob's line/);
    assert.doesNotMatch(await stored(canvas.id), /bob's line/);
    await bob.locator('#canvas-status', { hasText: 'Changed elsewhere' }).waitFor();

    const merged = choice === 'See both and merge' ? bob.waitForResponse((r) => isCall(r.request(), 'canvas.update')) : null;
    await notice.getByRole('button', { name: choice, exact: true }).click();
    await notice.waitFor({ state: 'detached' });
    if (choice === 'See both and merge') {
      await merged;
      await bob.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
      const content = await stored(canvas.id);
      assert.match(content, /alice's line/);
      assert.match(content, /bob's line/);
      // Alice has no unsaved edits: her page follows Bob's merge.
      await alice.locator('#canvas-editor .tiptap', { hasText: "bob's line" }).waitFor();
      assert.equal(await alice.locator('#canvas-conflict').count(), 0);
    } else {
      await bob.locator('#canvas-editor .tiptap', { hasText: "alice's line" }).waitFor();
      assert.doesNotMatch(await editorText(bob), /bob's line/);
      await bob.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
      assert.doesNotMatch(await stored(canvas.id), /bob's line/);
      assert.match(await stored(canvas.id), /alice's line/);
    }
    assert.deepEqual([...alice.errors, ...bob.errors], []);
  });
}

test('an open canvas follows another person\'s save, and one with unsaved edits is told first', async () => {
  const { workspace, users } = await newChannel(stack, 'canvas-follow');
  const canvas = await stack.call('alice', 'canvas.create', { workspace_id: workspace.id, title: 'Notes', content: 'first', created_by: users.alice.id });
  const alice = await openCanvas('alice', canvas.id);

  // Nothing unsaved here: Bob's save (title and text) shows at once.
  let current = await stack.call('bob', 'canvas.update', { id: canvas.id, title: 'Notes, by bob', content: "first\n\nbob's addition", version: canvas.version });
  await alice.locator('#canvas-editor .tiptap', { hasText: "bob's addition" }).waitFor();
  await alice.waitForFunction(() => document.getElementById('canvas-title').value === 'Notes, by bob');
  assert.equal(await alice.locator('#canvas-conflict').count(), 0);
  await alice.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();

  // Alice's edit fails to save (and waits, unsaved); then Bob saves again.
  await alice.route('**/rpc', (route) => (isCall(route.request(), 'canvas.update')
    ? route.fulfill({ contentType: 'application/json', body: JSON.stringify({ jsonrpc: '2.0', id: 1, error: { code: -32000, message: 'disk full' } }) })
    : route.continue()));
  await typeAtEnd(alice, "alice's addition");
  await alice.locator('#canvas-status', { hasText: 'Save failed' }).waitFor();
  await alice.unroute('**/rpc');
  current = await stack.call('bob', 'canvas.update', { id: canvas.id, content: "first\n\nbob's addition\n\nbob's second", version: current.version });
  const notice = alice.locator('#canvas-conflict');
  await notice.getByText('bob changed this canvas', { exact: true }).waitFor();
  assert.match(await editorText(alice), /alice's addition/);
  assert.doesNotMatch(await editorText(alice), /bob's second/);

  await notice.getByRole('button', { name: 'See both and merge', exact: true }).click();
  await alice.locator('#canvas-editor .tiptap', { hasText: "bob's second" }).waitFor();
  await alice.locator('#canvas-status', { hasText: /^Saved$/ }).waitFor();
  const saved = await stack.call('alice', 'canvas.get', { id: canvas.id });
  assert.match(saved.content, /alice's addition/);
  assert.match(saved.content, /bob's second/);
  assert.equal(saved.title, 'Notes, by bob');
  assert.equal(saved.version, current.version + 1);
  assert.deepEqual(alice.errors, []);
});
