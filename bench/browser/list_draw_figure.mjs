// The chat client's full draw of a channel's message list, alone: the main-
// thread time of one call of the page's renderMessages() (markdown, the
// newest messages' highlighting, sanitising, building the list) for a channel
// of 100 messages (bench/browser/seed.mjs), repeated in one page; median and
// quartiles per build, this build beside a previous one in the same run,
// alternating. The figure that "channel switch" and "repeat visit" contain,
// without the network, the diagrams and the frames around it.
//
//   node bench/browser/list_draw_figure.mjs [--draws N] [--previous DIR]
//
// DIR holds the previous build's vorn_assistance_ui and nginx.conf.in, as for
// chat_page_figure.mjs. Prints figures only; it checks nothing.
import { launchChromium, startStack, UI_PATH } from '../../tests/support/stack.mjs';
import { inTurn, option, startBuilds } from './builds.mjs';
import { seedChannel, seededWorkspace } from './seed.mjs';

const DRAWS = Number(option('--draws', 40));
const PREVIOUS = option('--previous', null);
const ROUNDS = 4;   // the builds alternate this many times, DRAWS / ROUNDS draws each time

const quantile = (values, q) => {
  const v = [...values].sort((a, b) => a - b);
  return v[Math.min(v.length - 1, Math.floor(q * v.length))];
};

async function startBuild(name, options) {
  const stack = await startStack({ statePrefix: `vorn-bench-list-${name.replace(/\W+/g, '-')}-`, ...options });
  const seeded = await seededWorkspace(stack);
  const channel = await seedChannel(stack, seeded, `list-draw-${name.replace(/\W+/g, '-')}-${process.pid}`, 100);
  return { name, stack, url: `${stack.base}${UI_PATH}/#/${seeded.workspace.id}/${channel.id}`, draws: [] };
}

async function measure(browser, build, draws) {
  const context = await browser.newContext({ extraHTTPHeaders: { Authorization: build.stack.basic('alice') } });
  try {
    const page = await context.newPage();
    await page.goto(build.url);
    await page.waitForFunction(() => window.state && window.state.messages.length === 100 &&
      document.querySelectorAll('#messages-list .message').length === 100, null, { timeout: 120000 });
    for (let i = 0; i < draws; i++) {
      // One draw per task, after two frames: what the last draw left (diagrams
      // in view, idle highlighting) runs between draws, not inside one.
      build.draws.push(await page.evaluate(() => new Promise((done) => {
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
          const t = performance.now();
          window.renderMessages();
          done(performance.now() - t);
        }, 0)));
      })));
    }
  } finally {
    await context.close();
  }
}

const builds = [];
let browser;
try {
  await startBuilds(builds, { tool: 'list_draw_figure', title: 'list draw', previous: PREVIOUS, start: startBuild });
  browser = await launchChromium();
  for (let round = 0; round < ROUNDS; round++) {
    for (const build of inTurn(builds, round)) await measure(browser, build, Math.ceil(DRAWS / ROUNDS));
  }
  console.log('\n| build | draws | median | 25 % | 75 % |\n|---|---|---|---|---|');
  for (const b of builds) {
    const ms = (q) => `${quantile(b.draws, q).toFixed(1)} ms`;
    console.log(`| ${b.name} | ${b.draws.length} | ${ms(0.5)} | ${ms(0.25)} | ${ms(0.75)} |`);
  }
  if (builds.length === 2) {
    console.log(`\nthis ÷ previous (medians): ${(quantile(builds[0].draws, 0.5) / quantile(builds[1].draws, 0.5)).toFixed(2)}`);
  }
} finally {
  await browser?.close();
  for (const build of builds) await build.stack.stop();
}
