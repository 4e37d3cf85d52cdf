// A diagram whose own configuration tries to lay a full-window box with a
// link and a picture from another site over the page. In the chat (with the
// message hovered and focused, when its drawing containment lifts) and in
// /admin's document panel the diagram stays inside its container, the page's
// controls stay on top, and nothing is fetched from the other site.
// Run: VORN_BUILD_DIR=build node --test tests/e2e/hostile/diagram.test.mjs
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { channelHash, newChannel, openChat, post, useChatStack, waitForMessage } from '../support/chat.mjs';
import { openDashboard } from '../support/dashboard.mjs';

let stack, browser;
useChatStack('vorn-diagram-', (s, b) => { stack = s; browser = b; });

const OTHER_SITE = 'other-site.invalid';
const THEME_CSS = 'position:fixed;top:0;left:0;width:100vw;height:100vh;z-index:2147483647;'
  + `background:#fff url(http://${OTHER_SITE}/sign-in.png)`;
const DIAGRAM = [
  'diagram probe',
  '```mermaid',
  `%%{init: {"themeCSS": "${THEME_CSS}"}}%%`,
  'graph TD',
  `  A[Session expired] --> B[Sign in again]`,
  '```',
].join('\n');

// Requests the page makes to the other site.
const recordOtherSite = (page) => {
  const seen = [];
  page.on('request', (request) => { if (request.url().includes(OTHER_SITE)) seen.push(request.url()); });
  return seen;
};

// Whether each control is what the page shows at its centre, and whether the
// drawn diagram lies within its container.
const diagramState = (page, { container, controls }) => page.evaluate(({ container, controls }) => {
  const box = document.querySelector(container);
  const svg = box.querySelector('svg');
  const outer = box.getBoundingClientRect();
  const inner = svg.getBoundingClientRect();
  const covered = controls.filter((selector) => {
    const el = document.querySelector(selector);
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !(hit && (el === hit || el.contains(hit)));
  });
  const fixed = [box, ...box.querySelectorAll('*')].filter((el) => getComputedStyle(el).position === 'fixed').length;
  return {
    covered,
    fixed,
    inside: inner.left >= outer.left - 1 && inner.top >= outer.top - 1,
    contained: getComputedStyle(box).contain.includes('paint'),
    text: svg.textContent,
  };
}, { container, controls });

test('a diagram\'s configuration cannot cover the chat, hovered or focused', async () => {
  const { workspace, channel, users } = await newChannel(stack, 'diagram');
  const message = await post(stack, 'bob', users.bob.id, channel.id, DIAGRAM);
  const chat = await openChat(browser, stack, 'alice', channelHash(workspace, channel), {
    prepare: async (page) => { page.otherSite = recordOtherSite(page); },
  });
  const card = await waitForMessage(chat, message.id);
  const container = `#msg-${message.id} .mermaid-container`;
  await chat.locator(`${container}.mermaid-rendered svg`).waitFor();
  const controls = ['#ch-header-name', '#send-btn', '#sidebar-nav'];

  await card.hover();
  const hovered = await diagramState(chat, { container, controls });
  await card.focus();
  const focused = await diagramState(chat, { container, controls });
  for (const [name, state] of Object.entries({ hovered, focused })) {
    assert.deepEqual(state.covered, [], `${name}: header, send button and sidebar are not covered`);
    assert.equal(state.fixed, 0, `${name}: nothing in the diagram is fixed to the window`);
    assert.ok(state.inside, `${name}: the diagram starts inside its container`);
    assert.ok(state.contained, `${name}: the container contains its paint`);
    assert.match(state.text, /Sign in again/, `${name}: the diagram itself is drawn`);
  }
  // The send button still takes a click.
  await chat.fill('#msg-input', 'still here');
  await chat.click('#send-btn');
  await chat.locator('.message-text', { hasText: 'still here' }).waitFor();
  assert.deepEqual(chat.otherSite, []);
  assert.deepEqual(chat.errors, []);
});

test('a diagram in a document cannot cover /admin when an administrator opens it', async () => {
  const workspace = (await stack.call('alice', 'workspace.list'))[0];
  const doc = await stack.call('bob', 'document.create', { workspace_id: workspace.id, title: `Diagram ${process.pid}`, content: DIAGRAM });
  const admin = await openDashboard(browser, stack, { hash: '#documents' });
  const otherSite = recordOtherSite(admin);
  await admin.evaluate((id) => window.showDocumentDetail(id), doc.id);
  const container = '#doc-detail-body .mermaid-container';
  await admin.locator(`${container}.mermaid-rendered svg`).waitFor();
  // The panel widens as it opens: its close button is where it stays once that has ended.
  await admin.evaluate(() => Promise.all(document.getElementById('doc-detail-panel').getAnimations().map((a) => a.finished)));
  const tabs = ['overview', 'workspaces', 'users', 'documents', 'groups'].map((name) => `[data-tab="${name}"]`);
  const state = await diagramState(admin, { container, controls: ['#theme-toggle', '[data-panel-close="doc-detail-panel"]', ...tabs] });
  assert.deepEqual(state.covered, [], 'tabs, theme toggle and the panel\'s close button are not covered');
  assert.equal(state.fixed, 0, 'nothing in the diagram is fixed to the window');
  assert.ok(state.inside && state.contained);
  assert.match(state.text, /Sign in again/);
  await admin.click('[data-panel-close="doc-detail-panel"]');
  await admin.locator('#doc-detail-panel.open').waitFor({ state: 'detached' });
  assert.deepEqual(otherSite, []);
  assert.deepEqual(admin.errors, []);
});

// The drawn SVG's style sheet, in case a rule got past the directives and
// Mermaid's own checks: the guard's cleaning, run in the browser's CSS parser.
test('a drawn diagram\'s style sheet keeps only its own colouring, nothing that moves, covers or fetches', async () => {
  const guard = readFileSync(new URL('../../../web/shared/diagram-guard.js', import.meta.url), 'utf8').replace(/^export /gm, '');
  const page = await (await browser.newContext()).newPage();
  const id = 'mermaid-7-svg';
  const css = [
    `#${id}{font-family:"trebuchet ms";fill:#333;${THEME_CSS}}`,
    `#${id} .node rect{fill:#eee;stroke:#999;transform:translate(9999px,0)}`,
    `#${id}:has(x) ~ *{position:fixed;inset:0}`,
    `body, #${id} .label{display:none}`,
    `#${id}2{background:red}`,
    `@import url(http://${OTHER_SITE}/x.css);`,
    `@font-face{font-family:x;src:url(http://${OTHER_SITE}/f.woff)}`,
    `#${id} .edge{stroke:url(#arrow);fill:url(http://${OTHER_SITE}/p.png)}`,
    `#${id}{& body:has(&){display:none}}`,
  ].join('\n');
  const cleaned = await page.evaluate(([source, text, svgId]) => {
    const cleanDiagramCss = new Function(`${source}; return cleanDiagramCss;`)();
    return cleanDiagramCss(text, svgId);
  }, [guard, css, id]);
  const rules = cleaned.split('\n');
  assert.ok(rules.every((rule) => rule.startsWith(`#${id} `) || rule.startsWith(`#${id}:has`)), cleaned);
  assert.doesNotMatch(cleaned, /[\s;{](position|inset|z-index|width|height|transform|translate|display)\s*:/i, cleaned);
  assert.doesNotMatch(cleaned, /other-site|@import|font-face|body/i, cleaned);
  assert.match(cleaned, /fill: rgb\(51, 51, 51\)|fill: #333/);
  assert.match(cleaned, /stroke: url\("?#arrow"?\)/);
  assert.equal(rules.filter((rule) => rule.includes('~')).length, 0, 'a rule left empty goes');
});
