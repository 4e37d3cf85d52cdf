#!/usr/bin/env node
// Huddle figures in one run: the local stack with its media server (Janus)
// and headless Chromium inside a network namespace of this run's own (as the
// huddle tests do; needs root), people joining one channel's huddle one after
// another. Prints, for each size of the call:
//
//   - join to first packet: from the click on "Huddle" to the first audio
//     packet received (through the router), per joiner, median and worst,
//     and against the floor of one JSON-RPC round trip from the same page;
//   - Janus's CPU (user + system, from /proc) over a window of 250 received
//     packets (5 s of audio), per participant and against the idle server;
//   - Janus's resident memory, per participant above the idle server.
//
// usage: bench/huddle/huddle_figures.mjs [--sizes 2,5,10]
// No figure is asserted; every load is bounded (one call per size) and stays
// inside the namespace.
import { readFileSync } from 'node:fs';
import { channelHash } from '../../tests/e2e/support/chat.mjs';
import { UI_PATH } from '../../tests/e2e/support/stack.mjs';
import {
  launchChromiumInside, makeMediaNamespace, reasonToSkip, rpcAs, startHuddleStack,
} from '../../tests/e2e/huddle/media-namespace.mjs';

const sizesArg = process.argv.indexOf('--sizes');
const SIZES = (sizesArg > 0 ? process.argv[sizesArg + 1] : '2,5,10').split(',').map(Number).filter((n) => n >= 2);
const MAX = Math.max(...SIZES);
const WINDOW_PACKETS = 250;

const skip = reasonToSkip();
if (skip) {
  console.error(skip);
  process.exit(2);
}

const TICKS = 100;  // USER_HZ on Linux
const janusPid = (stack) => Number(readFileSync(`${stack.state}/run/janus.pid`, 'utf8').trim());
// The pid file holds Janus itself, or the shell that runs it.
function janusProcess(stack) {
  const pid = janusPid(stack);
  if (readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'janus') return pid;
  for (const child of readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).map(Number)) {
    if (child && readFileSync(`/proc/${child}/comm`, 'utf8').trim() === 'janus') return child;
  }
  throw new Error('janus process not found');
}
const cpuSeconds = (pid) => {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (Number(fields[11]) + Number(fields[12])) / TICKS;
};
const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

const people = Array.from({ length: MAX }, (_, i) => `bench${i + 1}`);
const ns = await makeMediaNamespace();
let stack, browser;
const stopAll = async () => {
  await browser?.close().catch(() => {});
  await stack?.stop();
  ns.stop();
};
for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => { stopAll().finally(() => process.exit(130)); });
try {
  stack = await startHuddleStack(ns, { statePrefix: 'vorn-huddle-bench-', users: people });
  browser = await launchChromiumInside(ns);
  const janus = janusProcess(stack);
  const users = Object.fromEntries((await rpcAs(stack, 'alice', 'user.list')).map((u) => [u.name, u]));
  const workspace = (await rpcAs(stack, 'alice', 'workspace.list'))[0];

  // The idle server, measured over a wall-clock second as the floor.
  const idleRss = rssMb(janus);
  const idleStart = cpuSeconds(janus), idleWallStart = process.hrtime.bigint();
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const idleCpu = (cpuSeconds(janus) - idleStart) / (Number(process.hrtime.bigint() - idleWallStart) / 1e9);

  const rows = [];
  for (const size of SIZES) {
    const channel = await rpcAs(stack, 'alice', 'channel.create', { workspace_id: workspace.id, name: `bench-${size}-${process.pid}`, kind: 'channel', created_by: users.alice.id });
    for (const name of people.slice(0, size)) {
      await rpcAs(stack, 'alice', 'channel.member.add', { channel_id: channel.id, user_id: users[name].id, caller_id: users.alice.id });
    }
    const pages = [];
    const joins = [];
    const rpcFloors = [];
    for (const name of people.slice(0, size)) {
      const context = await browser.newContext({ httpCredentials: { username: name, password: stack.creds[name] } });
      const page = await context.newPage();
      await page.goto(`${stack.base}${UI_PATH}/${channelHash(workspace, channel)}`);
      await page.waitForFunction(() => window.state && window.state.ws && window.state.ws.readyState === WebSocket.OPEN && window.HuddleManager);
      // Timed inside the page, from the press of a real click (the browser
      // plays the call's sound only after a gesture) to the first packet.
      await page.evaluate(() => {
        window.benchJoin = new Promise((resolve, reject) => {
          document.getElementById('huddle-btn').addEventListener('pointerdown', () => {
            const t0 = performance.now();
            const giveUp = t0 + 30000;
            const poll = async () => {
              const s = await window.HuddleManager.stats();
              if (s.audioIn && s.audioIn.packetsReceived > 0) resolve(performance.now() - t0);
              else if (performance.now() > giveUp) reject(new Error('no audio packet within 30 s'));
              else setTimeout(poll, 2);
            };
            poll();
          }, { once: true, capture: true });
        });
      });
      await page.locator('#huddle-btn').click();
      const started = page.evaluate(() => window.benchJoin);
      joins.push(await started);
      pages.push(page);
      if (pages.length === 1) {
        rpcFloors.push(await page.evaluate(async () => {
          const times = [];
          for (let i = 0; i < 21; i++) {
            const t0 = performance.now();
            await window.rpc('system.ping', {});
            times.push(performance.now() - t0);
          }
          return times.sort((a, b) => a - b)[10];
        }));
      }
    }
    // Everyone is in and hearing: Janus's CPU over a window of packets.
    const cpuStart = cpuSeconds(janus), wallStart = process.hrtime.bigint();
    await pages[0].evaluate(async (wanted) => {
      const read = async () => (await window.HuddleManager.stats()).audioIn.packetsReceived;
      const first = await read();
      const giveUp = performance.now() + 60000;
      while ((await read()) < first + wanted) {
        if (performance.now() > giveUp) throw new Error('the call stalled');
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    }, WINDOW_PACKETS);
    const cpu = (cpuSeconds(janus) - cpuStart) / (Number(process.hrtime.bigint() - wallStart) / 1e9);
    const rss = rssMb(janus);
    rows.push({ size, joinMedian: median(joins), joinWorst: Math.max(...joins), rpc: rpcFloors[0], cpu, rss });
    for (const page of pages) {
      await page.evaluate(() => window.HuddleManager.leaveHuddle());
      await page.context().close();
    }
  }

  const cores = (x) => `${(x * 100).toFixed(1)} %`;
  console.log(`Janus idle: ${cores(idleCpu)} of a core, ${idleRss.toFixed(1)} MB resident\n`);
  console.log('| people | join to first packet, median | worst | median / one RPC round trip | Janus CPU (of a core) | per person | Janus RSS | per person above idle |');
  console.log('|---:|---:|---:|---:|---:|---:|---:|---:|');
  for (const r of rows) {
    const perPerson = (r.cpu - idleCpu) / r.size;
    console.log(`| ${r.size} | ${r.joinMedian.toFixed(0)} ms | ${r.joinWorst.toFixed(0)} ms | ${(r.joinMedian / r.rpc).toFixed(0)}× (RPC ${r.rpc.toFixed(1)} ms) | ` +
      `${cores(r.cpu)} | ${cores(perPerson)} | ${r.rss.toFixed(1)} MB | ${((r.rss - idleRss) / r.size).toFixed(2)} MB |`);
  }
} finally {
  await stopAll();
}
