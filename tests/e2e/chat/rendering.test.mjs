// How the chat client draws message text against the real local stack:
// markdown with highlighted code and Mermaid diagrams, mentions and canvas
// cards, and hostile text (in messages, user names, reactions, file names)
// that must stay inert. Run: VORN_BUILD_DIR=build node --test tests/e2e/chat/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { UI_PATH } from '../support/stack.mjs';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';
import { MESSAGE as HOSTILE_MESSAGE } from '../hostile/hostile.mjs';

let stack, browser;
useChatStack('vorn-chat-render-', (s, b) => { stack = s; browser = b; });

const FENCE = '```';
const DIAGRAM = `${FENCE}mermaid\ngraph TD\n  A[Browser] -->|rpc| B(Service)\n  B --> C{Backend}\n${FENCE}`;

// Each case: the message text and a check run on its element in the page.
const MARKDOWN_CASES = [
  {
    name: 'fenced code with a language is highlighted',
    content: `Code:\n\n${FENCE}javascript\nconst answer = 42;\nfunction f() { return answer; }\n${FENCE}`,
    check: (el) => {
      const code = el.querySelector('pre > code.hljs.language-javascript');
      return { code: !!code, keyword: !!(code && code.querySelector('.hljs-keyword')), text: code && code.textContent.includes('const answer = 42;') };
    },
    expected: { code: true, keyword: true, text: true },
  },
  {
    name: 'fenced code without a language is highlighted by detection',
    content: `${FENCE}\nSELECT id, name FROM users WHERE id = 1;\n${FENCE}`,
    check: (el) => ({ code: !!el.querySelector('pre > code.hljs'), spans: el.querySelectorAll('pre code span').length > 0 }),
    expected: { code: true, spans: true },
  },
  {
    name: 'a mermaid block becomes a drawn diagram',
    content: `Flow:\n\n${DIAGRAM}`,
    ready: (el) => !!el.querySelector('.mermaid-container svg, .mermaid-container pre'),
    check: (el) => {
      const box = el.querySelector('.mermaid-container');
      return { id: /^mermaid-\d+$/.test(box.id), svg: !!box.querySelector(`svg#${box.id}-svg`), label: box.textContent.includes('Browser') };
    },
    expected: { id: true, svg: true, label: true },
  },
  {
    name: 'a diagram Mermaid rejects is shown as its source',
    content: `${FENCE}mermaid\nthis is not a diagram -->\n${FENCE}`,
    ready: (el) => !!el.querySelector('.mermaid-container svg, .mermaid-container pre'),
    check: (el) => ({ svg: !!el.querySelector('.mermaid-container svg'), source: el.querySelector('.mermaid-container pre code')?.textContent }),
    expected: { svg: false, source: 'this is not a diagram -->' },
  },
  {
    name: 'raw HTML shows as text',
    content: 'before <b>x</b> after',
    check: (el) => ({ bold: el.querySelectorAll('.message-text b').length, text: el.querySelector('.message-text').textContent.trim() }),
    expected: { bold: 0, text: 'before <b>x</b> after' },
  },
  {
    name: 'mentions, canvas cards, emphasis and line breaks',
    content: 'hi @alice and @bob\n_see_ [canvas:12]',
    check: (el) => {
      const card = el.querySelector('a.canvas-card');
      return {
        mentions: [...el.querySelectorAll('.message-text span.mention')].map((s) => s.textContent),
        em: el.querySelector('.message-text em')?.textContent,
        br: el.querySelectorAll('.message-text br').length,
        card: card && [card.getAttribute('href'), card.getAttribute('data-canvas-id'), card.getAttribute('target'), card.textContent],
      };
    },
    expected: { mentions: ['@alice', '@bob'], em: 'see', br: 1, card: [`${UI_PATH}/canvas/12`, '12', '_blank', 'Canvas #12'] },
  },
  {
    name: 'a long message is truncated with "Show more"',
    content: Array.from({ length: 11 }, (_, i) => `line ${i + 1}`).join('\n'),
    check: (el) => ({ truncated: !!el.querySelector('.message-text-wrap.truncated'), button: el.querySelector('.show-more-btn')?.textContent }),
    expected: { truncated: true, button: 'Show more' },
  },
  {
    name: 'ten lines of exactly 600 characters are not truncated',
    content: Array.from({ length: 10 }, () => 'x'.repeat(59)).join('\n').padEnd(600, 'y'),
    check: (el) => ({ truncated: !!el.querySelector('.message-text-wrap'), length: 600 }),
    expected: { truncated: false, length: 600 },
  },
];

async function checkCases(page, idsByName) {
  for (const c of MARKDOWN_CASES) {
    const el = await waitForMessage(page, idsByName[c.name]);
    if (c.ready) await el.evaluate((node, ready) => new Promise((resolve) => {
      const test = new Function('el', `return (${ready})(el);`);
      if (test(node)) { resolve(); return; }
      const observer = new MutationObserver(() => { if (test(node)) { observer.disconnect(); resolve(); } });
      observer.observe(node, { childList: true, subtree: true });
    }), c.ready.toString());
    const got = await el.evaluate((node, check) => new Function('el', `return (${check})(el);`)(node), c.check.toString());
    assert.deepEqual(got, c.expected, c.name);
  }
}

for (const when of ['on opening the channel', 'when they arrive live']) {
  test(`markdown is drawn ${when}`, async () => {
    const { workspace, channel, users } = await newChannel(stack, 'markdown');
    const idsByName = {};
    const postAll = async () => {
      for (const c of MARKDOWN_CASES) idsByName[c.name] = (await post(stack, 'bob', users.bob.id, channel.id, c.content)).id;
    };
    if (when === 'on opening the channel') await postAll();
    const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
    if (when === 'when they arrive live') await postAll();
    await checkCases(page, idsByName);
    assert.deepEqual(page.errors, []);
  });
}

test('hostile text in messages, names, reactions and file names stays inert', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'xss');
  // alice, the first user, is an administrator: she may create users and act for them.
  const evilName = '<img src=x onerror="window.__xss=1">';
  const evil = await stack.call('alice', 'user.create', { name: evilName });
  await stack.call('alice', 'channel.member.add', { channel_id: channel.id, user_id: evil.id, caller_id: users.alice.id });
  const attachment = await stack.call('alice', 'attachment.upload', {
    filename: '"><img src=x onerror="window.__xss=8">.txt', data: Buffer.from('hello').toString('base64'), mime_type: 'text/plain',
  });
  const content = [
    '<script>window.__xss=2</script>',
    '<img src=x onerror="window.__xss=3">',
    '[click](javascript:window.__xss=4) <a href="javascript:window.__xss=5">raw</a>',
    `${FENCE}x" onmouseover="window.__xss=6\ncode\n${FENCE}`,
    `${FENCE}mermaid\ngraph TD\n  A["<img src=x onerror=window.__xss=7>"] --> B\n${FENCE}`,
    '@x"onmouseover="window.__xss=9 [canvas:1"onclick="window.__xss=10]',
  ].join('\n\n');
  const message = await post(stack, 'alice', evil.id, channel.id, content, { attachment_ids: [attachment.id] });
  await stack.call('alice', 'message.toggle_react', { message_id: message.id, user_id: evil.id, emoji: '<img src=x onerror="window.__xss=11">' });

  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel));
  // Names come from user.list, which the client fetches after sign-in.
  const el = await waitForMessage(page, message.id);
  await el.locator('.message-author').getByText(evilName, { exact: true }).waitFor();
  await el.locator('.mermaid-container svg, .mermaid-container pre').first().waitFor({ state: 'attached' });
  // The same message arriving live takes the append path.
  const live = await post(stack, 'alice', evil.id, channel.id, content);
  const liveEl = await waitForMessage(page, live.id);
  await liveEl.locator('.mermaid-container svg, .mermaid-container pre').first().waitFor({ state: 'attached' });
  // Hover and click everything that could carry a handler.
  for (const target of await page.locator('#messages-list *').all()) await target.dispatchEvent('mouseover');

  const found = await page.evaluate(() => ({
    xss: window.__xss,
    handlers: [...document.querySelectorAll('#messages-list *')].flatMap((node) =>
      [...node.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${node.tagName}.${a.name}`)),
    scripts: document.querySelectorAll('#messages-list script').length,
    jsLinks: [...document.querySelectorAll('#messages-list a[href]')].filter((a) => /^\s*javascript:/i.test(a.getAttribute('href'))).length,
    author: document.querySelector('#messages-list .message-author').textContent,
    reaction: document.querySelector('#messages-list .reaction-chip').textContent,
    file: document.querySelector('#messages-list .attachment-file').textContent,
  }));
  assert.deepEqual(found, {
    xss: undefined,
    handlers: [],
    scripts: 0,
    jsLinks: 0,
    author: evilName,
    reaction: '<img src=x onerror="window.__xss=11"> 1',
    file: ' "><img src=x onerror="window.__xss=8">.txt (5 B)',
  });
  assert.deepEqual(page.errors, []);
});

// Texts whose rendering must not depend on the messages around them.
const NEIGHBOUR_CASES = [
  '<div><b>unclosed tags',
  'the next message, plain',
  '</div></div></p> closing tags that open nothing',
  '# Heading\n\n- one\n  - nested\n- [ ] a task\n\n> quoted **bold** ~~struck~~ `a < b && c`\n\n| a | b |\n|---|---|\n| 1 | 2 |',
  '[site](https://example.invalid/x?a=1&b=2) <https://example.invalid> ![picture](missing.png) &amp; &lt;b&gt;',
  `hi @carol, see [canvas:7]\n\n${FENCE}python\nprint("<b>")\n${FENCE}\n\n${FENCE}\nno language\n${FENCE}\n\n${DIAGRAM}`,
  HOSTILE_MESSAGE,
  'last, plain',
];

// Before the page loads: records each message's text as it is inserted
// (before diagrams are drawn) in window.__texts, with the sanitiser's calls
// until then. With `dropPass` the sanitiser loses everything it is given as
// nodes, as if the one pass had dropped a message.
function recordTexts(dropPass) {
  return (page) => page.addInitScript((drop) => {
    window.__texts = {};
    window.__sanitizeCalls = 0;
    window.__hostileRuns = [];
    window.__hostile = (n) => window.__hostileRuns.push(n);
    let purifier;
    Object.defineProperty(window, 'DOMPurify', {
      configurable: true,
      get: () => purifier,
      set: (value) => {
        const sanitize = value.sanitize;
        value.sanitize = function (dirty) {
          window.__sanitizeCalls += 1;
          if (drop && typeof dirty !== 'string') return document.createDocumentFragment();
          return sanitize.apply(this, arguments);
        };
        purifier = value;
      },
    });
    new MutationObserver(() => {
      for (const el of document.querySelectorAll('#messages-list .message-text')) {
        const id = el.closest('.message').dataset.msgId;
        if (!(id in window.__texts)) window.__texts[id] = { html: el.innerHTML, sanitizeCalls: window.__sanitizeCalls };
      }
    }).observe(document, { childList: true, subtree: true });
  }, dropPass);
}

// A message's recorded text; diagram placeholders are numbered page-wide.
const recorded = (texts, id) => texts[id].html.replace(/mermaid-\d+/g, 'mermaid-N');

test('a channel drawn in one pass shows each message as it is drawn alone', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'neighbours');
  const postAll = async () => {
    const ids = [];
    for (const content of NEIGHBOUR_CASES) ids.push((await post(stack, 'bob', users.bob.id, channel.id, content)).id);
    return ids;
  };
  const drawnAtOnce = await postAll();
  const page = await openChat(browser, stack, 'alice', channelHash(workspace, channel), { prepare: recordTexts(false) });
  // The same texts arriving live are drawn one by one.
  const drawnAlone = await postAll();
  await waitForMessage(page, drawnAlone[drawnAlone.length - 1]);
  const texts = await page.evaluate(() => window.__texts);
  for (let i = 0; i < NEIGHBOUR_CASES.length; i++) {
    assert.equal(recorded(texts, drawnAtOnce[i]), recorded(texts, drawnAlone[i]), NEIGHBOUR_CASES[i]);
  }
  assert.equal(texts[drawnAtOnce[0]].sanitizeCalls, 1, 'one sanitising pass for the whole list');
  // Every text stays in its own row; the unclosed tags are text.
  const rows = await page.evaluate((ids) => ids.map((id) => {
    const el = document.getElementById(`msg-${id}`);
    return { text: el.querySelector('.message-text').textContent.trim(), bold: el.querySelectorAll('.message-text b').length };
  }), drawnAtOnce.slice(0, 3));
  assert.deepEqual(rows, [
    { text: '<div><b>unclosed tags', bold: 0 },
    { text: 'the next message, plain', bold: 0 },
    { text: '</div></div></p> closing tags that open nothing', bold: 0 },
  ]);
  assert.deepEqual(await page.evaluate(() => window.__hostileRuns), []);
  assert.deepEqual(page.errors, []);

  // A pass that loses a message: the list is drawn message by message instead.
  const fallback = await openChat(browser, stack, 'alice', channelHash(workspace, channel), { prepare: recordTexts(true) });
  await waitForMessage(fallback, drawnAlone[drawnAlone.length - 1]);
  const fallbackTexts = await fallback.evaluate(() => window.__texts);
  for (let i = 0; i < NEIGHBOUR_CASES.length; i++) {
    for (const id of [drawnAtOnce[i], drawnAlone[i]]) {
      assert.equal(recorded(fallbackTexts, id), recorded(texts, drawnAlone[i]), NEIGHBOUR_CASES[i]);
    }
  }
  assert.deepEqual(await fallback.evaluate(() => window.__hostileRuns), []);
  assert.deepEqual(fallback.errors, []);
});
