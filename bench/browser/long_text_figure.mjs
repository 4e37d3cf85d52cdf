// The main-thread time one long message costs the chat page: a channel holding
// only that message, drawn whole by the page's renderMessages() with its
// style and layout forced, and the same text formatted on request ("Show
// formatted", parsed in a worker: the longest main-thread task meanwhile),
// beside a short formatted message as the floor. The texts: a
// 190 KB run of "*a" (quadratic in marked's emphasis rules), the longest such
// run still formatted as drawn, and a 190 KB table.
//
//   node bench/browser/long_text_figure.mjs [--draws N]
//
// Prints figures only; it checks nothing.
import { launchChromium, startStack, UI_PATH } from '../../tests/support/stack.mjs';
import { option } from './builds.mjs';

const DRAWS = Number(option('--draws', 7));
const SIZE = 190 * 1024;
const row = '| cell | another cell | third |\n';
const CASES = {
  'short message (floor)': 'A short message with **bold**, `code` and a [link](https://example.invalid).',
  '8 KB of "*a" (the longest text formatted as drawn)': '*a'.repeat(4 * 1024),
  '16 KB of "*a" (formatted as drawn before)': '*a'.repeat(8 * 1024),
  '190 KB of "*a"': '*a'.repeat(SIZE / 2),
  '190 KB table': `| a | b | c |\n|---|---|---|\n${row.repeat(Math.ceil(SIZE / row.length))}`,
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// One draw of the list, style and layout included, in a task of its own.
const drawList = (page) => page.evaluate(() => new Promise((done) => {
  requestAnimationFrame(() => setTimeout(() => {
    const t = performance.now();
    window.renderMessages();
    void document.getElementById('messages-list').getBoundingClientRect().height;
    done(performance.now() - t);
  }, 0));
}));

// "Show formatted": the longest main-thread task from the click until the
// text is drawn formatted (or given up), style and layout included, and the
// time until then. The parsing runs in a worker, within its limit.
const drawFormatted = (page) => page.evaluate(() => new Promise((done) => {
  const button = document.querySelector('#messages-list [data-action="show-formatted"]');
  if (!button) { done({ longest: NaN, total: NaN }); return; }
  const text = button.closest('.message-text');
  const tasks = [];
  const observer = new PerformanceObserver((list) => { for (const entry of list.getEntries()) tasks.push(entry.duration); });
  observer.observe({ type: 'longtask' });
  const t = performance.now();
  const finished = () => !text.isConnected || !text.querySelector('[data-action="show-formatted"]');
  const check = () => {
    if (!finished()) { requestAnimationFrame(check); return; }
    void document.getElementById('messages-list').getBoundingClientRect().height;
    requestAnimationFrame(() => setTimeout(() => {
      observer.disconnect();
      done({ longest: Math.max(0, ...tasks), total: performance.now() - t });
    }, 0));
  };
  button.click();
  requestAnimationFrame(check);
}));

const stack = await startStack({ statePrefix: 'vorn-bench-long-' });
const browser = await launchChromium();
try {
  const workspace = (await stack.call('alice', 'workspace.list'))[0];
  const users = Object.fromEntries((await stack.call('alice', 'user.list')).map((u) => [u.name, u]));
  console.log(`\n| message | drawn (median of ${DRAWS}) | ÷ floor | "Show formatted": longest main-thread task over 50 ms (0: none) | until drawn or given up |\n|---|---|---|---|---|`);
  let floor = null;
  for (const [name, text] of Object.entries(CASES)) {
    const channel = await stack.call('alice', 'channel.create', {
      workspace_id: workspace.id, name: `long-${process.pid}-${Object.keys(CASES).indexOf(name)}`, kind: 'channel', created_by: users.alice.id,
    });
    await stack.call('alice', 'message.send', { channel_id: channel.id, user_id: users.alice.id, content: text });
    const context = await browser.newContext({ extraHTTPHeaders: { Authorization: stack.basic('alice') } });
    const page = await context.newPage();
    await page.goto(`${stack.base}${UI_PATH}/#/${workspace.id}/${channel.id}`);
    await page.waitForFunction(() => document.querySelectorAll('#messages-list .message').length === 1, null, { timeout: 120000 });
    const drawn = [];
    for (let i = 0; i < DRAWS; i++) drawn.push(await drawList(page));
    const formatted = await drawFormatted(page);
    await context.close();
    const ms = median(drawn);
    floor ??= ms;
    const cell = (value) => (Number.isNaN(value) ? 'n/a (formatted as drawn)' : `${value.toFixed(1)} ms`);
    console.log(`| ${name} | ${cell(ms)} | ${(ms / floor).toFixed(1)}× | ${cell(formatted.longest)} | ${cell(formatted.total)} |`);
  }
} finally {
  await browser.close();
  await stack.stop();
}
