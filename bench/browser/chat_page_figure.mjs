// Browser figures of the chat page in headless Chromium against the local
// stack (reference backend, service, nginx), each the median of N runs:
//
//   first visit     navigation with an empty browser cache to a channel of
//                   100 messages shown (see page_probe.js: every message in
//                   the list, every code block and diagram in view drawn),
//                   and to every code block and diagram of the list drawn;
//   re-navigation   the same, second navigation in the same tab (to
//                   about:blank and back: the renderer keeps its compiled
//                   code in memory, which a person coming back never has);
//   returning visit a browser on a profile folder of its own (disk cache,
//                   compiled code, service worker), restarted for each visit:
//                   the first visit on the empty profile, the returning
//                   figure the median of the 3rd and later visits (after the
//                   browser has kept compiled code); and a new tab on that
//                   profile (the second new tab after a restart);
//   over the link   first and returning visit (restarted) with Chromium's
//                   network emulation: 20 Mbit/s down, 5 up, 40 ms round
//                   trip (the page's own requests; a service worker's are
//                   outside the emulation);
//   channel switch  a click on another channel of 100 such messages in the
//                   sidebar until it is shown;
//   live append     main-thread work (Chromium's TaskDuration) from a live
//                   message's arrival to it being drawn, with 1,000 messages
//                   in the list.
//
//   node bench/browser/chat_page_figure.mjs [--runs N] [--trace-runs N] [--append-trace-runs N] [--append-profile N] [--append-only] [--returning-only] [--profile-visits N] [--previous DIR] [--results FILE]
//
// --previous DIR measures a previous build beside this one in the same run,
// alternating the two: DIR holds its `vorn_assistance_ui` and its router
// template `nginx.conf.in` (bench/run_all builds one from a given commit).
// --trace-runs N (default 3) loads the page N more times per build under
// Chromium's tracing, with the libraries timed, for the breakdown: served
// files, script compilation and top-level runs, start-up calls, markdown,
// highlighting, diagrams, style and layout. --append-trace-runs N (default
// 1) traces N more live appends per build and splits their main-thread time:
// our WebSocket handler, other script, style and layout, pre-paint and
// paint, Chromium's intersection bookkeeping, other; --append-profile N
// (default 0) takes N more live appends per build under the script profiler
// (100 µs samples) and lists the functions with the most self time;
// --append-only measures the live append alone, --returning-only the visits
// on a profile folder (first and returning, with and without the link) and
// their breakdown alone. Needs the binaries built
// (VORN_BUILD_DIR, default build/) and Debian's chromium. Prints figures
// only; it checks nothing.
import { appendFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, launchChromiumProfile, startStack, UI_PATH } from '../../tests/support/stack.mjs';
import { inTurn, loadNow, option, startBuilds } from './builds.mjs';
import { contentCounts, messageText, seedChannel, seededWorkspace } from './seed.mjs';
import { APPEND_PARTS, appendSplit, pageFigures, profileSelfTimes, TRACE_CATEGORIES, traceSums } from './trace_breakdown.mjs';

const RUNS = Number(option('--runs', 5));
const TRACE_RUNS = Number(option('--trace-runs', 3));
const APPEND_TRACE_RUNS = Number(option('--append-trace-runs', 1));
const APPEND_PROFILE_RUNS = Number(option('--append-profile', 0));
const APPEND_ONLY = process.argv.includes('--append-only');
const RETURNING_ONLY = process.argv.includes('--returning-only');
const PROFILE_VISITS = Math.max(3, Number(option('--profile-visits', 6)));
// 20 Mbit/s down, 5 up, 40 ms round trip.
const LINK = { offline: false, latency: 40, downloadThroughput: 20e6 / 8, uploadThroughput: 5e6 / 8 };
const PREVIOUS = option('--previous', null);
const RESULTS = option('--results', null);
const MESSAGES = 100;
const BIG_CHANNEL = 1000;
const PROBE = readFileSync(join(import.meta.dirname, 'page_probe.js'), 'utf8');
const WAIT = { polling: 100, timeout: 120000 };

const median = (values) => {
  const v = values.filter((x) => typeof x === 'number' && Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
};

// One build under measurement: its stack, seeded channels and collected figures.
async function startBuild(name, options) {
  const stack = await startStack({ statePrefix: `vorn-bench-browser-${name.replace(/\W+/g, '-')}-`, ...options });
  const seeded = await seededWorkspace(stack);
  const tag = `${name}-${process.pid}`;
  const first = await seedChannel(stack, seeded, `figure-a-${tag}`, MESSAGES);
  const second = await seedChannel(stack, seeded, `figure-b-${tag}`, MESSAGES);
  const big = await seedChannel(stack, seeded, `figure-big-${tag}`, BIG_CHANNEL, 8);
  return { name, stack, seeded, first, second, big, figures: {}, traces: [], appendSplits: [], appendProfiles: [] };
}

function record(build, figure, value) {
  (build.figures[figure] ||= []).push(value);
}

// The sign-in: the router's basic authentication, entered once per browser
// start as a person does, on a page outside the service worker's scope that
// lies under the same directory, so that Chromium's authentication cache
// signs in every later request, the worker's own too. Playwright's
// httpCredentials would do it by intercepting requests, and interception
// turns the browser's cache off. The pages also send the header themselves.
async function signIn(context, build) {
  const url = new URL(`${build.stack.base}/vorn_assistance/sign-in`);
  url.username = 'alice';
  url.password = build.stack.creds.alice;
  const page = await context.newPage();
  try {
    await page.goto(url.href);
  } finally {
    await page.close();
  }
}

async function probed(page, { libraries = false, messages = MESSAGES, build } = {}) {
  if (build) await page.setExtraHTTPHeaders({ Authorization: build.stack.basic('alice') });
  await page.addInitScript({ content: `window.__probeMessages = ${messages}; window.__probeLibraries = ${libraries};\n${PROBE}` });
  return page;
}

async function newPage(browser, build, options = {}, contextOptions = {}) {
  const context = await browser.newContext(contextOptions);
  await signIn(context, build);
  const page = await probed(await context.newPage(), { ...options, build });
  return { context, page };
}

async function overLink(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', LINK);
}

const channelUrl = (build, channel) => `${build.stack.base}${UI_PATH}/#/${build.seeded.workspace.id}/${channel.id}`;

async function visit(page, url) {
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => window.__probe && window.__probe.allAt !== null, null, WAIT);
  return page.evaluate(() => ({ shown: window.__probe.shownAt, all: window.__probe.allAt, firstCall: window.__probe.firstCallAt }));
}

// First visit, repeat visit and channel switch in one browser context.
async function visits(browser, build) {
  const { context, page } = await newPage(browser, build);
  try {
    const url = channelUrl(build, build.first);
    const first = await visit(page, url);
    record(build, 'first visit, shown', first.shown);
    record(build, 'first visit, all drawn', first.all);
    await page.goto('about:blank');
    const repeat = await visit(page, url);
    record(build, 're-navigation in the same tab, shown', repeat.shown);
    record(build, 're-navigation in the same tab, all drawn', repeat.all);
    await page.evaluate((id) => {
      window.__probe.expect(id);
      document.querySelector(`#channels-list [data-action="open-channel"][data-channel-id="${id}"]`).click();
    }, build.second.id);
    await page.waitForFunction(() => window.__probe.allAt !== null, null, WAIT);
    const sw = await page.evaluate(() => ({ shown: window.__probe.shownAt - window.__probe.startAt, all: window.__probe.allAt - window.__probe.startAt }));
    record(build, 'channel switch, shown', sw.shown);
    record(build, 'channel switch, all drawn', sw.all);
  } finally {
    await context.close();
  }
}

// A browser on a fresh profile folder, started PROFILE_VISITS times, one
// visit each; then two new tabs in the last start. `link` puts every page
// behind the emulated link.
async function profileVisits(build, { link }) {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-bench-profile-'));
  const url = channelUrl(build, build.first);
  const label = link ? ' over the link' : '';
  const open = async (context) => {
    const page = await probed(await context.newPage(), { build });
    if (link) await overLink(context, page);
    return page;
  };
  const later = [];
  try {
    for (let start = 1; start <= PROFILE_VISITS; start++) {
      const context = await launchChromiumProfile(dir);
      try {
        await signIn(context, build);
        for (const blank of context.pages()) await blank.close();
        const page = await open(context);
        const seen = await visit(page, url);
        if (start === 1) record(build, `first visit${label} (empty profile), shown`, seen.shown);
        else if (start >= 3) later.push(seen);
        if (start === PROFILE_VISITS && !link) {
          // Keeps the tab open, as a person opening another one would.
          let tab;
          for (let i = 0; i < 2; i++) {
            tab = await open(context);
            tab.seen = await visit(tab, url);
          }
          record(build, 'returning visit, a new tab, shown', tab.seen.shown);
        }
      } finally {
        await context.close();
      }
    }
    record(build, `returning visit${label} (browser restarted, visits 3+), shown`, median(later.map((v) => v.shown)));
    record(build, `returning visit${label} (browser restarted, visits 3+), first start-up call to shown`, median(later.map((v) => v.shown - v.firstCall)));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// A page showing the big channel with its list filled to 1,000 messages.
async function bigChannelPage(browser, build) {
  // Without the service worker: its one-time install is no part of a
  // message's cost.
  const { context, page } = await newPage(browser, build, { messages: BIG_CHANNEL }, { serviceWorkers: 'block' });
  await page.goto(channelUrl(build, build.big), { waitUntil: 'commit' });
  // The client loads the newest 100; the list is filled to 1,000 as a long
  // session would hold it, drawn the way the client draws a channel.
  await page.waitForFunction(() => window.state && window.state.ws && window.state.ws.readyState === 1 &&
    document.querySelectorAll('#messages-list .message').length > 0, null, WAIT);
  await page.evaluate(async ({ channel, total }) => {
    const newer = await window.rpc('message.list', { channel_id: channel, limit: 500 });
    const older = await window.rpc('message.list', { channel_id: channel, limit: total - newer.length, before_id: newer[0].id });
    window.state.messages = older.concat(newer);
    window.__probe.expect(channel);
    window.renderMessages();
  }, { channel: build.big.id, total: BIG_CHANNEL });
  await page.waitForFunction(() => window.__probe.allAt !== null, null, WAIT);
  return { context, page };
}

// Another user sends a message; resolves two frames after it is in the list
// with its code highlighted. The wait watches mutations only, so that it
// adds no frames or tasks of its own, and looks at the list's newest message
// alone (the last child, or the last block's last child), so that its own
// cost does not grow with the list; it is in place before the message is
// sent, and gives up after 120 s.
async function liveMessage(page, build, run) {
  await page.evaluate(() => {
    window.__arrived = new Promise((resolve, reject) => {
      setTimeout(() => reject(new Error('the live message was not drawn within 120 s')), 120000);
      const list = document.getElementById('messages-list');
      const newest = () => {
        const last = list.lastElementChild;
        return last && !last.classList.contains('message') ? last.lastElementChild : last;
      };
      const before = newest();
      const drawn = () => {
        const message = newest();
        if (!message || message === before || !message.classList.contains('message')) return false;
        const code = message.querySelector('pre > code');
        return !code || !!code.querySelector('span');
      };
      new MutationObserver((changes, observer) => {
        if (!drawn()) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(resolve));
      }).observe(list, { childList: true, subtree: true });
    });
  });
  const { users } = build.seeded;
  await build.stack.call('bob', 'message.send', { channel_id: build.big.id, user_id: users.bob.id, content: messageText(5 + 20 * run) });
  await page.evaluate(() => window.__arrived);
}

// A live message into a channel showing 1,000 messages: the page's main-thread
// work from before the message is sent until it is drawn (two frames later).
async function liveAppend(browser, build, run) {
  const { context, page } = await bigChannelPage(browser, build);
  try {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    const before = await metrics();
    await liveMessage(page, build, run);
    const after = await metrics();
    record(build, 'live append with 1,000 shown, main-thread work', (after.TaskDuration - before.TaskDuration) * 1000);
    record(build, 'live append: script', (after.ScriptDuration - before.ScriptDuration) * 1000);
    record(build, 'live append: style and layout', (after.RecalcStyleDuration + after.LayoutDuration - before.RecalcStyleDuration - before.LayoutDuration) * 1000);
    await cdp.detach();
  } finally {
    await context.close();
  }
}

// The same under Chromium's tracing, for the split of its main-thread time.
async function tracedAppend(browser, build, run) {
  const { context, page } = await bigChannelPage(browser, build);
  try {
    await browser.startTracing(page, { categories: TRACE_CATEGORIES });
    await liveMessage(page, build, run);
    build.appendSplits.push(appendSplit((await browser.stopTracing()).toString('utf8')));
  } finally {
    await context.close();
  }
}

// The same under the script profiler, for the functions that take the time.
async function profiledAppend(browser, build, run) {
  const { context, page } = await bigChannelPage(browser, build);
  try {
    const cdp = await context.newCDPSession(page);
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 100 });
    await cdp.send('Profiler.start');
    await liveMessage(page, build, run);
    build.appendProfiles.push(profileSelfTimes((await cdp.send('Profiler.stop')).profile));
    await cdp.detach();
  } finally {
    await context.close();
  }
}

// First and repeat visit under tracing, with the libraries timed.
async function traced(browser, build) {
  const { context, page } = await newPage(browser, build, { libraries: true });
  try {
    const url = channelUrl(build, build.first);
    for (const kind of ['first', 'repeat']) {
      if (kind === 'repeat') await page.goto('about:blank');
      await browser.startTracing(page, { categories: TRACE_CATEGORIES });
      await visit(page, url);
      const trace = await browser.stopTracing();
      build.traces.push({ kind, page: await page.evaluate(pageFigures), trace: traceSums(trace.toString('utf8')) });
    }
  } finally {
    await context.close();
  }
}

// A returning visit under tracing: the third start of a browser on a fresh
// profile, with the libraries timed.
async function tracedReturning(build) {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-bench-profile-'));
  try {
    for (let start = 1; start <= 3; start++) {
      const context = await launchChromiumProfile(dir);
      try {
        await signIn(context, build);
        for (const blank of context.pages()) await blank.close();
        const page = await probed(await context.newPage(), { libraries: start === 3, build });
        if (start < 3) {
          await visit(page, channelUrl(build, build.first));
          continue;
        }
        const browser = context.browser();
        await browser.startTracing(page, { categories: TRACE_CATEGORIES });
        await visit(page, channelUrl(build, build.first));
        const trace = await browser.stopTracing();
        build.traces.push({ kind: 'returning', page: await page.evaluate(pageFigures), trace: traceSums(trace.toString('utf8')) });
      } finally {
        await context.close();
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

const ms = (v) => (Number.isFinite(v) ? `${v.toFixed(0)} ms` : 'n/a');
const PROFILE_ROWS = 25;
const ms1 = (v) => (Number.isFinite(v) ? `${v.toFixed(1)} ms` : 'n/a');

function printAppendSplit(builds) {
  console.log(`\nlive append with 1,000 shown, traced (median of ${APPEND_TRACE_RUNS}; ms of the page's main thread)\n`);
  console.log(`| | ${builds.map((b) => b.name).join(' | ')} |`);
  console.log(`|---|${builds.map(() => '---').join('|')}|`);
  const rows = [['all tasks', (s) => s.total], ...APPEND_PARTS.map(([name]) => [name, (s) => s.parts[name]]), ['other', (s) => s.other]];
  for (const [label, pick] of rows) {
    console.log(`| ${label} | ${builds.map((b) => ms1(median(b.appendSplits.map(pick)))).join(' | ')} |`);
  }
  // The trace events with the most own time, by name (this build's largest).
  const own = (b, name) => median(b.appendSplits.map((s) => s.events[name] || 0));
  const names = [...new Set(builds[0].appendSplits.flatMap((s) => Object.keys(s.events)))]
    .sort((x, y) => own(builds[0], y) - own(builds[0], x)).slice(0, PROFILE_ROWS);
  console.log(`\nits trace events by own time (median of ${APPEND_TRACE_RUNS})\n`);
  console.log(`| event | ${builds.map((b) => b.name).join(' | ')} |`);
  console.log(`|---|${builds.map(() => '---').join('|')}|`);
  for (const name of names) console.log(`| \`${name}\` | ${builds.map((b) => ms1(own(b, name))).join(' | ')} |`);
}

// Each build's functions with the most self time over its profiled appends
// (the mean per append).
function printAppendProfiles(builds) {
  for (const build of builds) {
    const total = new Map();
    for (const profile of build.appendProfiles) {
      for (const { name, ms } of profile) total.set(name, (total.get(name) || 0) + ms / build.appendProfiles.length);
    }
    const rows = [...total].sort((a, b) => b[1] - a[1]);
    const all = rows.reduce((n, [, v]) => n + v, 0);
    console.log(`\nlive append with 1,000 shown, ${build.name}: self time by function (mean of ${build.appendProfiles.length} profiled appends; ${ms1(all)} in all)\n`);
    console.log('| function | self time |');
    console.log('|---|---|');
    for (const [name, v] of rows.slice(0, PROFILE_ROWS)) console.log(`| \`${name}\` | ${ms1(v)} |`);
  }
}

function printFigures(builds) {
  const [current, previous] = builds;
  console.log(`\nchat page figures, median of ${RUNS} (${MESSAGES} messages per channel: ${contentCounts(MESSAGES).code} code blocks, ` +
    `${contentCounts(MESSAGES).diagrams} diagrams), headless Chromium\n`);
  console.log(previous ? '| figure | previous | this build | this ÷ previous | runs (this build) |' : '| figure | median | runs |');
  console.log(previous ? '|---|---|---|---|---|' : '|---|---|---|');
  for (const figure of Object.keys(current.figures)) {
    const format = figure.startsWith('live append') ? ms1 : ms;
    const now = median(current.figures[figure]);
    const runs = current.figures[figure].map(format).join(', ');
    if (previous) {
      const before = median(previous.figures[figure]);
      console.log(`| ${figure} | ${format(before)} | ${format(now)} | ${(now / before).toFixed(2)} | ${runs} |`);
      if (RESULTS) appendFileSync(RESULTS, `browser\t${figure}\t${before.toFixed(1)}\t${now.toFixed(1)}\t${(now / before).toFixed(2)}\n`);
    } else {
      console.log(`| ${figure} | ${format(now)} | ${runs} |`);
      if (RESULTS) appendFileSync(RESULTS, `browser\t${figure}\t\t${now.toFixed(1)}\t\n`);
    }
  }
}

function printBreakdown(builds) {
  const rows = [
    ['served files all arrived', (t) => t.page.staticsDone, ms],
    ['bytes of served files over the wire (KB)', (t) => t.page.staticBytes / 1024, (v) => v.toFixed(0)],
    ['script compilation (main thread)', (t) => t.trace.compile, ms],
    ['served scripts\' top-level runs (incl. their compilation)', (t) => t.trace.scripts, ms],
    ['DOMContentLoaded', (t) => t.page.domContentLoaded, ms],
    ['first start-up call sent', (t) => t.page.firstCall, ms],
    ['message.list answered', (t) => t.page.listAnswered, ms],
    ['start-up calls until drawn', (t) => t.page.calls, (v) => v.toFixed(0)],
    ['markdown (marked, without highlighting)', (t) => t.page.lib.markdown, ms],
    ['sanitising (DOMPurify, messages)', (t) => t.page.lib.sanitize, ms],
    ['highlighting (highlight.js)', (t) => t.page.lib.highlight, ms],
    ['diagrams: first render call to last drawn', (t) => (t.page.lib.diagramLast ?? NaN) - (t.page.lib.diagramFirst ?? NaN), ms],
    ['diagrams in view when shown', (t) => t.page.diagramsInView ?? NaN, (v) => (Number.isFinite(v) ? v.toFixed(0) : 'n/a')],
    ['first diagram render call', (t) => t.page.lib.diagramFirst ?? NaN, ms],
    ['style, layout and paint', (t) => t.trace.styleLayout, ms],
    ['shown', (t) => t.page.shownAt, ms],
    ['all drawn', (t) => t.page.allAt, ms],
  ];
  for (const kind of RETURNING_ONLY ? ['returning'] : ['first', 'repeat', 'returning']) {
    const title = { first: 'first visit', repeat: 're-navigation in the same tab', returning: 'returning visit (browser restarted, 3rd start)' }[kind];
    console.log(`\nbreakdown, ${title} (median of ${TRACE_RUNS} traced runs; times from navigation start)\n`);
    console.log(`| | ${builds.map((b) => b.name).join(' | ')} |`);
    console.log(`|---|${builds.map(() => '---').join('|')}|`);
    for (const [label, pick, format] of rows) {
      console.log(`| ${label} | ${builds.map((b) => format(median(b.traces.filter((t) => t.kind === kind).map(pick)))).join(' | ')} |`);
    }
  }
}

const builds = [];
let browser;
try {
  await startBuilds(builds, { tool: 'chat_page_figure', title: 'browser figures', previous: PREVIOUS, start: startBuild });
  browser = await launchChromium();
  for (let run = 0; run < RUNS; run++) {
    const order = inTurn(builds, run);
    if (!APPEND_ONLY) {
      if (!RETURNING_ONLY) for (const build of order) await visits(browser, build);
      for (const build of order) await profileVisits(build, { link: false });
      for (const build of order) await profileVisits(build, { link: true });
    }
    if (!RETURNING_ONLY) for (const build of order) await liveAppend(browser, build, run);
  }
  for (let run = 0; run < (RETURNING_ONLY ? 0 : APPEND_TRACE_RUNS); run++) {
    for (const build of builds) await tracedAppend(browser, build, RUNS + run);
  }
  for (let run = 0; run < (RETURNING_ONLY ? 0 : APPEND_PROFILE_RUNS); run++) {
    for (const build of builds) await profiledAppend(browser, build, RUNS + APPEND_TRACE_RUNS + run);
  }
  for (let run = 0; run < (APPEND_ONLY ? 0 : TRACE_RUNS); run++) {
    if (!RETURNING_ONLY) for (const build of builds) await traced(browser, build);
    for (const build of builds) await tracedReturning(build);
  }
  printFigures(builds);
  if (TRACE_RUNS > 0 && !APPEND_ONLY) printBreakdown(builds);
  if (APPEND_TRACE_RUNS > 0 && !RETURNING_ONLY) printAppendSplit(builds);
  if (APPEND_PROFILE_RUNS > 0 && !RETURNING_ONLY) printAppendProfiles(builds);
  console.log(`\n== end ${new Date().toISOString()}, load average ${loadNow()}`);
} finally {
  await browser?.close();
  for (const build of builds) await build.stack.stop();
}
