// Finding one's way in the chat client against the real local stack: the
// unread divider, the key table, the message list from the keyboard and its
// announcements, search operators and results that open the message, links
// to messages, notification levels and the timed pause.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accessibilityFindings, channelHash, newChannel, openChat, post, useChatStack, waitForMessage, waitUntil,
} from '../support/chat.mjs';

let stack, browser;
useChatStack('vorn-chat-wayfinding-', (s, b) => { stack = s; browser = b; });

// Posts `count` messages as carol, in order; returns them.
async function postMany(ch, count, prefix) {
  const out = [];
  for (let i = 0; i < count; i++) out.push(await post(stack, 'carol', ch.users.carol.id, ch.channel.id, `${prefix} ${i}`));
  return out;
}

function markRead(ch, user, message) {
  return stack.call(user, 'read.mark', { channel_id: ch.channel.id, user_id: ch.users[user].id, last_read_msg: message.id });
}

const dividerView = (page) => page.evaluate(() => {
  const divider = document.getElementById('unread-divider');
  if (!divider) return null;
  const first = document.querySelector('#messages-list .message[data-msg-id]');
  return {
    before: Number(divider.nextElementSibling.getAttribute('data-msg-id')),
    atTop: divider.nextElementSibling === first,
    role: divider.getAttribute('role'),
    text: divider.textContent,
  };
});

test('the unread divider sits above the oldest unread message of others', async () => {
  const cases = [
    {
      name: 'nothing unread',
      seed: async (ch) => { const m = await postMany(ch, 2, 'read'); await markRead(ch, 'bob', m[1]); return null; },
    },
    {
      // The user's own message from another device, among messages of others
      // that arrived while another channel was open: sending it marked what
      // came before it read (the backend moves the sender's marker), and it
      // is not counted itself. The count reaches 2 only after the last one.
      name: 'own messages among the unread',
      live: true,
      seed: async (ch, page) => {
        await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'read: before my own');
        await post(stack, 'bob', ch.users.bob.id, ch.channel.id, 'own from elsewhere');
        const a1 = await post(stack, 'alice', ch.users.alice.id, ch.channel.id, 'unread one');
        await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'unread two');
        await page.waitForFunction((id) => state.unreadCounts[id] === 2, ch.channel.id);
        return { before: a1.id, atTop: false };
      },
    },
    {
      // The page before the newest is loaded back to the first unread.
      name: 'more unread than loaded',
      seed: async (ch) => { const m = await postMany(ch, 105, 'many'); return { before: m[0].id, atTop: true }; },
    },
  ];
  for (const { name, seed, live } of cases) {
    const ch = await newChannel(stack, 'divider');
    let page, expected;
    if (live) {
      const lobby = await newChannel(stack, 'lobby');
      page = await openChat(browser, stack, 'bob', channelHash(lobby.workspace, lobby.channel));
      expected = await seed(ch, page);
      await page.locator(`#channels-list [data-action="open-channel"][data-channel-id="${ch.channel.id}"]`).click();
      await page.waitForFunction((id) => state.currentChannel.id === id && document.getElementById('messages-list'), ch.channel.id);
    } else {
      expected = await seed(ch);
      page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel));
    }
    // The list and its divider are drawn after the page is ready: wait for them.
    if (expected) await page.locator('#unread-divider').waitFor({ state: 'attached' });
    else await page.locator('#messages-list .message[data-msg-id]').first().waitFor();
    const view = await dividerView(page);
    assert.deepEqual(view, expected && { ...expected, role: 'separator', text: 'New messages' }, name);
    if (expected) {
      // It stays when a live message arrives, and goes after the user sends.
      const live = await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'live one');
      await waitForMessage(page, live.id);
      assert.deepEqual(await dividerView(page), view, `${name}: after a live message`);
      if (expected.atTop) {
        const jump = page.locator('#jump-unread-btn');
        await jump.waitFor();
        await jump.click();
        await jump.waitFor({ state: 'hidden' });
      }
      await page.locator('#msg-input').fill('my answer');
      await page.locator('#msg-input').press('Enter');
      await page.locator('#unread-divider').waitFor({ state: 'detached' });
    }
    assert.deepEqual(page.errors, [], name);
    await page.context().close();
  }
});

test('the key table: formatting, moving between conversations, marking read, the shortcut dialog', async () => {
  const a = await newChannel(stack, 'keys-a');
  const b = await newChannel(stack, 'keys-b');
  const c = await newChannel(stack, 'keys-c');
  const seen = await post(stack, 'carol', a.users.carol.id, c.channel.id, 'seen');
  await markRead(c, 'bob', seen);
  await markRead(b, 'bob', await post(stack, 'carol', a.users.carol.id, b.channel.id, 'seen too'));
  await post(stack, 'carol', a.users.carol.id, a.channel.id, 'unread in a');
  const d = await newChannel(stack, 'keys-d');
  const page = await openChat(browser, stack, 'bob', channelHash(c.workspace, c.channel));
  const order = await page.evaluate(() => state.channels.filter((ch) => ch.kind !== 'dm').concat(state.channels.filter((ch) => ch.kind === 'dm')).map((ch) => ch.id));
  const step = (from, by) => order[(order.indexOf(from) + by + order.length) % order.length];
  const input = page.locator('#msg-input');

  for (const [key, marker] of [['Control+b', '**'], ['Control+i', '_'], ['Control+e', '`'], ['Meta+b', '**']]) {
    await input.fill('say word now');
    await input.evaluate((el) => el.setSelectionRange(4, 8));
    await input.press(key);
    assert.equal(await input.inputValue(), `say ${marker}word${marker} now`, key);
  }
  await input.fill('');

  const open = () => page.evaluate(() => state.currentChannel.id);
  for (const [key, expected] of [
    ['Alt+ArrowDown', () => step(c.channel.id, 1)],
    ['Alt+ArrowUp', () => c.channel.id],
    ['Alt+ArrowUp', () => step(c.channel.id, -1)],
    ['Alt+ArrowDown', () => c.channel.id],
    // Unread messages in a (bob is a new member of the seeded channels too, so
    // only the next one with unread is certain: a comes before b and c).
    ['Alt+Shift+ArrowUp', async () => {
      const ids = await page.evaluate(() => Object.keys(state.unreadCounts).map(Number));
      for (let k = 1; k <= order.length; k++) if (ids.includes(step(c.channel.id, -k))) return step(c.channel.id, -k);
      return null;
    }],
  ]) {
    const want = await expected();
    await input.focus();
    await page.keyboard.press(key);
    await page.waitForFunction((id) => state.currentChannel.id === id && document.getElementById('messages-list'), want);
    assert.equal(await open(), want, key);
  }

  // Escape in the empty composer marks the open channel read.
  await post(stack, 'carol', a.users.carol.id, d.channel.id, 'unread in d');
  await page.waitForFunction((id) => state.unreadCounts[id] === 1, d.channel.id);
  await page.locator(`#channels-list [data-action="open-channel"][data-channel-id="${d.channel.id}"]`).click();
  await page.waitForFunction((id) => state.currentChannel.id === id && document.getElementById('unread-divider'), d.channel.id);
  await input.focus();
  await page.keyboard.press('Escape');
  await page.locator('#unread-divider').waitFor({ state: 'detached' });

  // The dialog lists the table's keys.
  await page.keyboard.press('Control+/');
  const keys = await page.locator('#shortcuts-modal kbd').allTextContents();
  for (const k of ['Ctrl/Cmd+B', 'Ctrl/Cmd+I', 'Ctrl/Cmd+E', 'Alt+Up / Alt+Down', 'Alt+Shift+Up / Alt+Shift+Down', 'Up / Down', 'Home / End', 'Enter, Shift+F10']) {
    assert.ok(keys.includes(k), k);
  }
  assert.deepEqual(page.errors, []);
});

test('the message list from the keyboard, and what the live region says', async () => {
  const ch = await newChannel(stack, 'list-keys');
  const [m0, m1, m2] = [
    await post(stack, 'alice', ch.users.alice.id, ch.channel.id, 'first words'),
    await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'middle words'),
    await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'last words'),
  ];
  const page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel));
  // Each message is named by its author first, continuations too.
  for (const [author, text] of [['alice', 'first words'], ['carol', 'middle words'], ['carol', 'last words']]) {
    assert.equal(await page.getByRole('article', { name: new RegExp(`^${author}\\b.*${text}`) }).count(), 1, text);
  }
  const focused = () => page.evaluate(() => Number(document.activeElement.getAttribute('data-msg-id')) || document.activeElement.id);
  await page.locator('#messages-container').focus();
  for (const [key, expected] of [['End', m2.id], ['ArrowUp', m1.id], ['ArrowUp', m0.id], ['ArrowUp', m0.id], ['ArrowDown', m1.id], ['Home', m0.id], ['End', m2.id]]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), expected, key);
  }
  assert.equal(await page.locator('#messages-list .message[tabindex="0"]').count(), 1, 'one tab stop');
  for (const key of ['Enter', 'Shift+F10']) {
    await page.keyboard.press(key);
    await page.locator('#msg-context-menu').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('#msg-context-menu').waitFor({ state: 'detached' });
  }
  await page.locator(`#msg-${m2.id}`).focus();
  await page.keyboard.press('Escape');
  assert.equal(await focused(), 'msg-input');

  // Arrivals: one is read out, several within 2 s as a count; own messages
  // and reactions are not.
  const region = page.locator('#live-announcer');
  assert.equal(await region.getAttribute('aria-live'), 'polite');
  assert.equal(await region.textContent(), '');
  await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'hello **there**');
  await page.waitForFunction(() => document.getElementById('live-announcer').textContent === 'carol: hello there');
  // The two go out at once: at least they arrive together (and the first one
  // with them when the machine is quick). The region is read once both are
  // drawn: it is written as each one is.
  const burst = await Promise.all([1, 2].map((i) => post(stack, 'alice', ch.users.alice.id, ch.channel.id, `burst ${i}`)));
  for (const message of burst) await waitForMessage(page, message.id);
  const merged = new RegExp(`^([23]) new messages in #${ch.channel.name}$`);
  const said = await region.textContent();
  assert.match(said, merged);
  const own = await post(stack, 'bob', ch.users.bob.id, ch.channel.id, 'my own');
  await waitForMessage(page, own.id);
  assert.equal(await region.textContent(), said, 'own message');
  await stack.call('carol', 'message.toggle_react', { message_id: m2.id, user_id: ch.users.carol.id, emoji: '👍' });
  await page.locator(`#msg-${m2.id} .reaction-chip`).waitFor();
  assert.equal(await region.textContent(), said, 'reaction');
  const long = await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'x'.repeat(400));
  await waitForMessage(page, long.id);
  const last = await region.textContent();
  const next = `${Number(merged.exec(said)[1]) + 1} new messages in #${ch.channel.name}`;
  assert.ok(last === next || (last.length === 200 && last.startsWith('carol: xxx') && last.endsWith('…')), last);
  assert.deepEqual(page.errors, []);
});

test('search operators find the expected messages, and a result opens its message', async () => {
  const word = `wf${process.pid}x${Date.now() % 100000}`;
  const a = await newChannel(stack, 'search-a');
  const b = await newChannel(stack, 'search-b');
  const alpha = await post(stack, 'alice', a.users.alice.id, a.channel.id, `${word} alpha https://example.org/x`);
  const beta = await post(stack, 'bob', a.users.bob.id, a.channel.id, `${word} beta`);
  await stack.call('bob', 'message.pin', { id: beta.id });
  const gamma = await post(stack, 'carol', a.users.carol.id, b.channel.id, `${word} gamma big release`);
  const page = await openChat(browser, stack, 'bob', channelHash(a.workspace, a.channel));

  await page.keyboard.press('Control+k');
  const input = page.locator('#search-input');
  const rows = [
    [`${word}`, [alpha.id, beta.id, gamma.id], 0, false],
    // The backend filters by the operators; phrases are matched here.
    [`${word} from:bob`, [beta.id], 1, false],
    [`${word} from:@alice`, [alpha.id], 1, false],
    [`${word} in:${b.channel.name}`, [gamma.id], 1, false],
    [`${word} has:link`, [alpha.id], 1, false],
    [`"${word} gamma big"`, [gamma.id], 1, true],
    [`"big ${word}"`, [], 1, true],
    [`${word} before:2000-01-01`, [], 1, false],
    [`${word} after:2000-01-01`, [alpha.id, beta.id, gamma.id], 1, false],
    // An unknown operator is plain text: no chip, and searched as words.
    [`${word} to:bob`, [], 0, false],
    [`${word} is:pinned`, [beta.id], 1, false],
  ];
  for (const [query, expected, chips, filtered] of rows) {
    // Two rows in a row may expect the same results: wait for this query's
    // answer, then for what it draws (the note is cleared as its search starts).
    const answered = page.waitForResponse((r) => r.url().endsWith('/rpc') &&
      JSON.parse(r.request().postData() || '{}').method === 'message.search');
    await input.fill(query);
    await answered;
    await waitUntil(async () => {
      const ids = await page.locator('#search-results .search-result').evaluateAll((els) => els.map((e) => Number(e.dataset.messageId)));
      const note = await page.locator('#search-note').textContent();
      return JSON.stringify(ids.sort()) === JSON.stringify([...expected].sort()) && note.startsWith('Filtered from the best') === filtered;
    });
    assert.equal(await page.locator('#search-chips .search-chip').count(), chips, query);
  }
  // Completion after from:.
  await input.fill(`${word} from:ca`);
  await page.locator('#search-suggestions [data-complete="carol"]').click();
  assert.equal(await input.inputValue(), `${word} from:carol `);
  // Removing a chip takes its operator out of the text.
  await page.locator('#search-chips .search-chip').click();
  assert.equal(await input.inputValue(), word);

  // A result opens its channel and highlights the message.
  await input.fill(`${word} gamma`);
  await page.locator(`#search-results [data-message-id="${gamma.id}"]`).click();
  await page.locator(`#msg-${gamma.id}.highlight`).waitFor();
  assert.equal(await page.evaluate(() => state.currentChannel.id), b.channel.id);

  // One older than the newest page opens its channel at it.
  const old = await newChannel(stack, 'search-old');
  const many = await postMany(old, 102, `${word}old`);
  await page.keyboard.press('Control+k');
  await input.fill(`${word}old 0`);
  await page.locator(`#search-results [data-message-id="${many[0].id}"]`).click();
  await page.locator(`#msg-${many[0].id}.highlight`).waitFor();
  assert.equal(await page.evaluate(() => state.currentChannel.id), old.channel.id);
  assert.deepEqual(page.errors, []);
});

test('a copied link opens the message in a new tab', async () => {
  const ch = await newChannel(stack, 'links');
  const many = await postMany(ch, 101, 'linked');
  const target = many[100];
  const page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel));
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await (await waitForMessage(page, target.id)).click({ button: 'right' });
  await page.locator('#msg-context-menu [data-menu="link"]').click();
  await page.locator('.toast', { hasText: 'Link copied' }).waitFor();
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(link.endsWith(`#/${ch.workspace.id}/${ch.channel.id}/msg/${target.id}`), link);

  // The newest message, and one older than the newest page.
  for (const id of [target.id, many[0].id]) {
    const tab = await page.context().newPage();
    tab.errors = [];
    tab.on('pageerror', (error) => tab.errors.push(String(error)));
    await tab.goto(link.replace(/\d+$/, String(id)));
    await tab.locator(`#msg-${id}.highlight`).waitFor();
    assert.equal(await tab.evaluate(() => state.currentChannel.id), ch.channel.id);
    assert.deepEqual(tab.errors, []);
    await tab.close();
  }
});

test('notification levels mute a channel; a pause shows its time left and ends by itself', async () => {
  const ch = await newChannel(stack, 'quiet');
  const other = await newChannel(stack, 'quiet-other');
  await postMany(ch, 2, 'unread');
  const page = await openChat(browser, stack, 'bob', channelHash(other.workspace, other.channel), {
    prepare: (p) => p.clock.install(),
  });
  const row = page.locator(`#channels-list .channel-item[data-channel-id="${ch.channel.id}"]`);
  await row.locator('.unread-badge').waitFor();
  // Open the quiet channel, set it to "Nothing", go back.
  await row.locator('[data-action="open-channel"]').click();
  await page.waitForFunction((id) => state.currentChannel.id === id, ch.channel.id);
  await page.locator('#notif-btn').click();
  assert.equal(await page.locator('#notif-level').inputValue(), 'mentions', 'the default level');
  await page.locator('#notif-level').selectOption('nothing');
  await page.locator('#notif-btn').click();
  await page.locator('#notif-dropdown').waitFor({ state: 'detached' });
  await page.locator(`#channels-list [data-action="open-channel"][data-channel-id="${other.channel.id}"]`).click();
  await page.waitForFunction((id) => state.currentChannel.id === id, other.channel.id);
  await post(stack, 'carol', ch.users.carol.id, ch.channel.id, 'while muted');
  await row.locator('.unread-badge').waitFor();
  assert.equal(await row.getAttribute('class'), 'channel-item unread muted');
  // Read in one step in the page: a redraw of the sidebar (an unread count
  // asked again) may replace the row between finding its name and reading it.
  assert.equal(await page.evaluate((id) => getComputedStyle(document.querySelector(
    `#channels-list .channel-item[data-channel-id="${id}"] .channel-name`)).fontWeight, ch.channel.id), '400');

  // axe on the bell's settings, both themes, moderate findings included.
  await page.locator('#notif-btn').click();
  await page.locator('#notif-pause').waitFor();
  for (const theme of ['dark', 'light']) {
    await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
    assert.deepEqual(await accessibilityFindings(page, { moderate: true }), [], theme);
  }

  // Pause for 30 minutes: the bell says so with the time left, kept across a reload.
  await page.locator('#notif-pause').selectOption('30m');
  const bell = page.locator('#notif-btn');
  await page.waitForFunction(() => document.getElementById('notif-btn').classList.contains('paused'));
  assert.equal(await bell.getAttribute('title'), 'Notifications paused, 30 min left');
  await bell.click();
  assert.equal(await page.locator('#notif-pause-state').textContent(), 'Notifications paused, 30 min left');
  await bell.click();
  await page.clock.fastForward('10:00');
  await page.waitForFunction(() => document.getElementById('notif-btn').title === 'Notifications paused, 20 min left');
  // Past the end the bell is plain again by itself.
  await page.clock.fastForward('20:30');
  await page.waitForFunction(() => !document.getElementById('notif-btn').classList.contains('paused'));
  assert.equal(await bell.getAttribute('title'), 'Notifications');
  await bell.click();
  await page.locator('#notif-pause').waitFor();
  assert.deepEqual(page.errors, []);
});

test('axe stays clean, moderate findings included, on the divider, the jump button, the search chips and the shortcut dialog', async () => {
  const ch = await newChannel(stack, 'axe');
  await postMany(ch, 105, 'axe https://example.org');
  const page = await openChat(browser, stack, 'bob', channelHash(ch.workspace, ch.channel));
  await page.locator('#unread-divider').waitFor();
  await page.locator('#jump-unread-btn').waitFor();
  await page.locator('#messages-container').focus();
  await page.keyboard.press('End');
  const check = async (what) => {
    // A toast fading in or out is judged against what shows through it.
    await page.waitForFunction(() => !document.querySelector('.toast'));
    for (const theme of ['dark', 'light']) {
      await page.evaluate((t) => document.documentElement.setAttribute('data-bs-theme', t), theme);
      assert.deepEqual(await accessibilityFindings(page, { moderate: true }), [], `${what}, ${theme}`);
    }
  };
  await check('divider and jump button');
  await page.keyboard.press('Control+k');
  // A phrase is matched here (the note says so); from:car offers carol.
  await page.locator('#search-input').fill('axe has:link "example" from:carol from:car');
  await page.locator('#search-suggestions .search-suggestion').first().waitFor();
  await page.locator('#search-note').filter({ hasText: 'Filtered' }).waitFor();
  await check('search');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Control+/');
  await page.locator('#shortcuts-modal').waitFor();
  await check('shortcut dialog');
  assert.deepEqual(page.errors, []);
});
