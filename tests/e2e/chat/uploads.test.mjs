// Attachments through the real router and relay: files up to the 25 MiB the
// page promises arrive whole, one byte more is refused before any upload, and
// pasted or dropped files upload like the paperclip's.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelHash, newChannel, openChat, post, recordRpc, useChatStack } from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-uploads-', (s, b) => { stack = s; browser = b; });

const MiB = 1024 * 1024;

async function chooseFile(page, file) {
  const [chooser] = await Promise.all([
    page.waitForEvent('filechooser'),
    page.locator('#channel-view .composer [title="Attach file"]').click(),
  ]);
  await chooser.setFiles(file);
}

for (const { name, size } of [
  { name: 'nine.bin', size: 9 * MiB },
  { name: 'exactly-25.bin', size: 25 * MiB },
]) {
  test(`a ${size} byte file goes through nginx and the relay, with progress on its chip`, async () => {
    const { workspace, channel } = await newChannel(stack, 'upload');
    const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
    await page.evaluate(() => {
      window.sawProgress = false;
      new MutationObserver(() => {
        if (document.querySelector('#pending-attachments .uploading progress')) window.sawProgress = true;
      }).observe(document.body, { childList: true, subtree: true });
    });
    const buffer = Buffer.alloc(size, 0x5a);
    buffer[0] = 1;
    buffer[size - 1] = 2;
    await chooseFile(page, { name, mimeType: 'application/octet-stream', buffer });
    await page.locator('#pending-attachments .attachment-chip:not(.uploading)').filter({ hasText: name }).waitFor({ timeout: 120000 });
    assert.equal(await page.evaluate(() => window.sawProgress), true);
    await page.locator('#send-btn').click();
    const sent = page.locator('#messages-list .message .attachment-file').filter({ hasText: name });
    await sent.waitFor();
    const [stored] = (await stack.call('alice', 'message.list', { channel_id: channel.id, limit: 5 })).filter((m) => m.attachments?.length);
    assert.equal(stored.attachments[0].size_bytes, size);
    const fetched = await stack.call('alice', 'attachment.get', { id: stored.attachments[0].id, include_data: true });
    const bytes = Buffer.from(fetched.data, 'base64');
    assert.ok(bytes.equals(buffer), 'the bytes come back as sent');
    assert.deepEqual(page.errors, []);
  });
}

test('a file one byte above 25 MiB is refused before any upload', async () => {
  const { workspace, channel } = await newChannel(stack, 'too-large');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const calls = recordRpc(page);
  await chooseFile(page, { name: 'over.bin', mimeType: 'application/octet-stream', buffer: Buffer.alloc(25 * MiB + 1) });
  await page.locator('.toast').getByText('File "over.bin" too large (max 25MB)').waitFor();
  assert.equal(await page.locator('#pending-attachments').count(), 0);
  assert.deepEqual(calls.filter((c) => c.method === 'attachment.upload'), []);
});

// A refusal that names the size says so; any other failure stays general.
test('an upload the server refuses as too large says so; other failures do not', async () => {
  const { workspace, channel } = await newChannel(stack, 'refused-upload');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  for (const { status, body, toast } of [
    { status: 413, body: 'Request too large', toast: 'File "refused-413.bin" too large for the server' },
    { status: 502, body: 'Write failed', toast: 'Failed to upload "refused-502.bin"' },
  ]) {
    await page.route('**/rpc', (route) => (JSON.parse(route.request().postData() || '{}').method === 'attachment.upload'
      ? route.fulfill({ status, contentType: 'text/plain', body })
      : route.continue()));
    await chooseFile(page, { name: `refused-${status}.bin`, mimeType: 'application/octet-stream', buffer: Buffer.alloc(1024) });
    await page.locator('.toast').getByText(toast).waitFor();
    await page.locator('#pending-attachments .attachment-chip').waitFor({ state: 'detached' });
    await page.unroute('**/rpc');
  }
  assert.deepEqual(page.errors, []);
});

// Puts a file on the page as a paste into `selector` or a drop on it.
function deliver(page, how, selector, fileName) {
  return page.evaluate(([how, selector, fileName]) => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array([137, 80, 78, 71])], fileName, { type: 'image/png' }));
    const target = document.querySelector(selector);
    if (how === 'paste') {
      target.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    } else {
      target.dispatchEvent(new DragEvent('dragover', { dataTransfer: data, bubbles: true, cancelable: true }));
      target.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  }, [how, selector, fileName]);
}

test('pasted and dropped files upload to the composer they were meant for', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'paste-drop');
  const parent = await post(stack, 'bob', users.bob.id, channel.id, 'a parent');
  const page = await openChat(browser, stack, 'alice', `${channelHash(workspace, channel)}/thread/${parent.id}`);
  await page.locator('#thread-panel:not([hidden])').waitFor();
  const stamped = /^Pasted image \d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d\.png$/;
  for (const { how, on, row, fileName, expected } of [
    { how: 'paste', on: '#msg-input', row: '#pending-attachments', fileName: 'image.png', expected: stamped },
    { how: 'drop', on: '#messages-container', row: '#pending-attachments', fileName: 'dropped.png', expected: /^dropped\.png$/ },
    { how: 'paste', on: '#thread-input', row: '#pending-attachments-thread', fileName: 'shot.png', expected: /^shot\.png$/ },
    { how: 'drop', on: '#thread-messages', row: '#pending-attachments-thread', fileName: 'image.png', expected: /^image\.png$/ },
  ]) {
    const before = await page.locator(`${row} .attachment-chip:not(.uploading)`).count();
    await deliver(page, how, on, fileName);
    const chips = page.locator(`${row} .attachment-chip:not(.uploading)`);
    await chips.nth(before).waitFor();
    const name = (await chips.nth(before).textContent()).replace('×', '').trim();
    assert.match(name, expected, `${how} on ${on}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a file name cannot reorder itself: its direction controls show as marks, in the chip and the message', async () => {
  const { workspace, channel } = await newChannel(stack, 'bidi-name');
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  const name = 'invoice\u202Egpj.exe';  // would read "invoiceexe.jpg"
  const shown = 'invoice\uFFFDgpj.exe';
  await chooseFile(page, { name, mimeType: 'application/octet-stream', buffer: Buffer.from('MZ') });
  const chip = page.locator('#pending-attachments .attachment-chip:not(.uploading) bdi');
  await chip.waitFor();
  assert.equal(await chip.textContent(), shown);
  await page.locator('#send-btn').click();
  const sent = page.locator('#messages-list .message .attachment-file bdi');
  await sent.waitFor();
  assert.equal(await sent.textContent(), shown);
  const [stored] = (await stack.call('alice', 'message.list', { channel_id: channel.id, limit: 5 })).filter((m) => m.attachments?.length);
  assert.equal(stored.attachments[0].filename, name, 'the name itself is kept as given');
  assert.deepEqual(page.errors, []);
});
