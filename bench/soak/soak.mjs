// Soak: mixed traffic against the local stack for a bounded time, then a
// report of errors, lost events and the service's memory over time.
//
//   node bench/soak/soak.mjs [--minutes 30] [--seconds S] [options below]
//
// Needs the binaries built (VORN_BUILD_DIR, default build/). Starts
// scripts/run on a free port with a fresh state folder (users soak0..soakN-1
// and their channels added before the first start) and stops it at the end.
// Traffic: pages, static files and /rpc reads through nginx; messages and
// reactions posted through /rpc, whose events reach 1,000 WebSockets (tabs);
// typing notices sent on the sockets; tabs reconnecting with resume_from;
// all tabs of a user leaving and coming back; the reference backend
// restarted alone. Not a test: it prints figures, and exits 1 when it saw
// errors outside backend restarts or events lost without a signal.
//
//   node bench/soak/soak.mjs --instances 2 --rolling [--roll-pause S]
//
// runs two instances of the service behind nginx (scripts/run --instances 2)
// and, instead of backend restarts, a rolling upgrade over and over: instance
// 1 stopped (SIGTERM) and started again, once it serves instance 2, and so on,
// with a pause before each. It reports the /rpc calls that failed, events lost
// without a signal, the sockets moved (closed with 1001) and their time to reconnect.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { request } from 'node:http';
import { Tab } from './ledger.mjs';
import { report } from './report.mjs';
import { startSoakStack } from './stack.mjs';
import { openWebSocket } from './ws_client.mjs';

const OPTIONS = {
  minutes: 30, seconds: 0, users: 100, 'tabs-per-user': 10, channels: 10, 'message-rate': 10, 'http-rate': 40,
  'reconnect-rate': 5, 'typing-rate': 2, 'leave-every': 30, 'restart-every': 60, 'restart-pause': 2, 'sample-every': 10,
  instances: 0, rolling: false, 'roll-pause': 15,
};
const FLAGS = new Set(['rolling']);
const HELP = `usage: node bench/soak/soak.mjs [--minutes N | --seconds N] [--users N] [--tabs-per-user N]
  [--channels N] [--message-rate PER_S] [--http-rate PER_S] [--reconnect-rate PER_S] [--typing-rate PER_S]
  [--leave-every S (0: never)] [--restart-every S (0: never)] [--restart-pause S] [--sample-every S]
  [--instances N] [--rolling (needs --instances 2 or more; backend restarts then off unless given)] [--roll-pause S]
defaults: ${Object.entries(OPTIONS).map(([k, v]) => `--${k} ${v}`).join(' ')}`;

function parseOptions(argv) {
  const options = { ...OPTIONS };
  const given = new Set();
  for (let i = 0; i < argv.length; i += 2) {
    const name = argv[i].replace(/^--/, '');
    given.add(name);
    if (FLAGS.has(name)) {
      options[name] = true;
      i -= 1;
      continue;
    }
    if (name === 'help' || !(name in options) || !/^\d+(\.\d+)?$/.test(argv[i + 1] ?? '')) {
      console.error(HELP);
      process.exit(name === 'help' ? 0 : 2);
    }
    options[name] = Number(argv[i + 1]);
  }
  options.durationMs = (options.seconds || options.minutes * 60) * 1000;
  if (options.rolling && options.instances < 2) {
    console.error('--rolling needs --instances 2 or more');
    process.exit(2);
  }
  if (options.rolling && !given.has('restart-every')) options['restart-every'] = 0;
  return options;
}

const opt = parseOptions(process.argv.slice(2));
const READY_MARGIN_MS = 1000;      // from a tab's first 101 until its session surely exists
const RESTART_GRACE_MS = 3000;     // after the backend is up again, failures still count as the restart's
const IN_FLIGHT_CAP = 32;          // per traffic kind: a stalled stack must not pile up requests
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const pick = (list) => list[Math.floor(Math.random() * list.length)];
const startedAt = Date.now();
const clock = (t = Date.now()) => {
  const s = Math.round((t - startedAt) / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
};

// 1,000 sockets through nginx take 2,000 descriptors there and 1,000 in the
// service and here: raise the soft limit to the hard one for us and everything we start.
function raiseDescriptorLimit() {
  const line = readFileSync('/proc/self/limits', 'utf8').split('\n').find((l) => l.startsWith('Max open files'));
  const [soft, hard] = line.split(/\s+/).slice(3, 5);
  if (soft !== hard) spawnSync('prlimit', ['--pid', String(process.pid), `--nofile=${hard}:${hard}`]);
  const need = 3 * opt.users * opt['tabs-per-user'] + 500;
  if (hard !== 'unlimited' && Number(hard) < need) console.warn(`warning: open files limited to ${hard}; the stack needs about ${need}`);
}

// Counts by kind, split into failures while the backend restarted and the rest.
class Failures {
  constructor() { this.during = {}; this.outside = {}; this.examples = []; }
  add(kind, at, detail) {
    const bucket = restarts.some((r) => at >= r.at && at <= (r.upAt ?? Infinity) + RESTART_GRACE_MS) ? this.during : this.outside;
    bucket[kind] = (bucket[kind] || 0) + 1;
    if (bucket === this.outside && this.examples.length < 10) this.examples.push(`${clock(at)} ${kind}: ${detail}`);
  }
  total(bucket) { return Object.values(bucket).reduce((a, b) => a + b, 0); }
}

const restarts = [];              // { at, upAt } of every backend restart
const rolls = [];                 // { instance, at, exitedAt, readyAt } of every instance restart
const reconnectMs = [];           // for each socket moved by a stop: from its 1001 to its next open
const failures = new Failures();
const counts = { http: {}, messages: 0, reactions: 0, typing: 0, opened: 0, resumed: 0, reconnects: 0, leaves: 0, unexpectedCloses: 0, moved: 0 };
const samples = [];               // { at, rssKb, fds, sockets }
const messages = [];              // acknowledged message.send calls
let running = true;
let stack;

// --- HTTP through the router ------------------------------------------------

async function rpc(user, method, params) {
  const res = await fetch(`${stack.base}/vorn_assistance/ui/rpc`, {
    method: 'POST', signal: AbortSignal.timeout(30000),
    headers: { 'Content-Type': 'application/json', Authorization: stack.basic(user) },
    body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
  });
  const text = await res.text();
  if (res.status !== 200) throw new Error(`${method}: HTTP ${res.status} ${text.slice(0, 80)}`);
  const reply = JSON.parse(text);
  if (reply.error) throw new Error(`${method}: ${reply.error.message}`);
  return reply.result;
}

const READS = [
  ['page', '/'], ['page', '/admin'], ['page', '/editor?id=1'],
  ['static', '/static/css/bootstrap.min.css'], ['static', '/static/js/chat-app.js'], ['static', '/static/favicon.svg'],
  ['health', '/health'], ['rpc', 'user.me'], ['rpc', 'workspace.list'], ['rpc', 'message.list'],
];

async function oneRead() {
  const [kind, what] = pick(READS);
  const user = pick(stack.users);
  counts.http[kind] = (counts.http[kind] || 0) + 1;
  try {
    if (kind === 'rpc') {
      await rpc(user.name, what, what === 'message.list' ? { channel_id: pick(user.channels).id, limit: 50 } : {});
    } else {
      const res = await fetch(`${stack.base}/vorn_assistance/ui${what}`, {
        headers: { Authorization: stack.basic(user.name) }, signal: AbortSignal.timeout(30000),
      });
      await res.arrayBuffer();
      if (res.status !== 200) throw new Error(`HTTP ${res.status}`);
    }
  } catch (err) {
    failures.add(`${kind} ${what}`, Date.now(), err.message);
  }
}

async function oneWrite() {
  const user = pick(stack.users);
  const channel = pick(user.channels);
  const recent = messages.findLast((m) => m.channelId === channel.id);
  const at = Date.now();
  try {
    if (recent && Math.random() < 0.2) {
      await rpc(user.name, 'message.toggle_react', { message_id: recent.id, user_id: user.id, emoji: pick(['👍', '🎉', '👀']) });
      counts.reactions += 1;
    } else {
      const message = await rpc(user.name, 'message.send', { channel_id: channel.id, user_id: user.id, content: `soak ${at}` });
      messages.push({ id: message.id, channelId: channel.id, sentAt: at, ackAt: Date.now() });
      counts.messages += 1;
    }
  } catch (err) {
    failures.add('rpc message.send/toggle_react', Date.now(), err.message);
  }
}

// Runs `task` `perSecond` times a second until the end, at most IN_FLIGHT_CAP at once.
async function atRate(perSecond, task) {
  if (!perSecond) return;
  const inFlight = new Set();
  const period = 1000 / perSecond;
  let next = Date.now();
  while (running) {
    if (inFlight.size < IN_FLIGHT_CAP) {
      const p = task().finally(() => inFlight.delete(p));
      inFlight.add(p);
    }
    next += period;
    await sleep(Math.max(0, next - Date.now()));
  }
  await Promise.all(inFlight);
}

// --- The tabs ---------------------------------------------------------------

function wsUrl(tab) {
  const resume = tab.cursor > 0 ? `?resume_from=${tab.cursor}` : '';
  return `${stack.base.replace(/^http/, 'ws')}/vorn_assistance/ui/ws/user/${tab.user.id}${resume}`;
}

// Connects a tab, retrying with a doubling delay (1 s to 8 s) as the chat client does.
async function connect(tab) {
  for (let delay = 1000; running; delay = Math.min(delay * 2, 8000)) {
    const resumed = tab.cursor > 0;
    const ctx = { tab, leaving: false };
    tab.context = ctx;
    try {
      const socket = await openWebSocket(wsUrl(tab), { Authorization: stack.basic(tab.user.name) }, {
        onOpen: () => {
          const now = Date.now();
          if (tab.movedAt) reconnectMs.push(now - tab.movedAt);
          tab.movedAt = null;
          tab.opened(now, READY_MARGIN_MS);
        },
        onText: (text, connection) => onText(tab, connection, text),
        onClose: (reason) => onClosed(ctx, reason),
      });
      if (!socket.closed) tab.socket = socket;
      counts.opened += 1;
      if (resumed) counts.resumed += 1;
      return;
    } catch (err) {
      failures.add('websocket upgrade', Date.now(), err.message);
      await sleep(delay);
    }
  }
}

function onText(tab, socket, text) {
  const ev = JSON.parse(text);
  if (ev.type === 'ping') { socket.send('{"type":"pong"}'); return; }
  tab.onMessage(ev, Date.now());
}

function onClosed(ctx, reason) {
  const { tab } = ctx;
  if (tab.context === ctx) tab.socket = null;
  if (ctx.leaving || !running) return;
  if (reason === 'close frame 1001') {
    // An instance stops: the tab reconnects as the chat client does, and the router sends it to another.
    counts.moved += 1;
    tab.movedAt = Date.now();
  } else {
    counts.unexpectedCloses += 1;
    failures.add('websocket closed by the service', Date.now(), reason);
  }
  sleep(1000).then(() => connect(tab));
}

async function disconnect(tab) {
  const { socket, context } = tab;
  if (!socket || !context) return false;
  context.leaving = true;
  tab.socket = null;
  await socket.close();
  return true;
}

async function reconnectOne(tabs) {
  const tab = pick(tabs);
  if (await disconnect(tab)) {
    counts.reconnects += 1;
    await connect(tab);
  }
}

// All tabs of one user close; their session ends; they come back with cursors
// from the ended session, which the service must refuse with "resume.failed".
async function leaveEvery(seconds, tabsByUser) {
  if (!seconds) return;
  while (running) {
    await sleepWhileRunning(seconds * 1000);
    if (!running) return;
    const tabs = pick([...tabsByUser.values()]);
    // Tabs still connecting stay: a tab never has two connections.
    const left = (await Promise.all(tabs.map(async (tab) => ((await disconnect(tab)) ? tab : null)))).filter(Boolean);
    counts.leaves += 1;
    await sleep(200);
    await Promise.all(left.map(connect));
  }
}

async function sleepWhileRunning(ms) {
  const until = Date.now() + ms;
  while (running && Date.now() < until) await sleep(Math.min(250, until - Date.now()));
}

// --- Backend restarts and memory --------------------------------------------

async function restartEvery(seconds) {
  if (!seconds) return;
  while (running) {
    await sleepWhileRunning(seconds * 1000);
    if (!running) return;
    const pid = stack.backendPid();
    const restart = { at: Date.now(), upAt: null };
    restarts.push(restart);
    process.kill(pid, 'SIGTERM');
    const deadline = Date.now() + 60000;
    for (;;) {
      await sleep(100);
      let newPid = pid;
      try { newPid = stack.backendPid(); } catch { /* being rewritten */ }
      if (newPid !== pid) {
        try { await rpc('alice', 'system.ping', {}); restart.upAt = Date.now(); break; } catch { /* not yet */ }
      }
      if (Date.now() > deadline) { console.log(`${clock()} the backend did not come back within 60 s`); running = false; return; }
    }
    console.log(`${clock()} backend restarted: answered again after ${((restart.upAt - restart.at) / 1000).toFixed(1)} s`);
  }
}

// An instance answers /health on its own socket.
function instanceServes(n) {
  return new Promise((resolve) => {
    const req = request({ socketPath: stack.instanceSocket(n), path: '/health', timeout: 2000 }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode === 200));
    });
    req.on('timeout', () => req.destroy());
    req.on('error', () => resolve(false));
    req.end();
  });
}

const alive = (pid) => { try { process.kill(pid, 0); return true; } catch { return false; } };

// A rolling upgrade, over and over: each instance in turn stopped with SIGTERM
// (scripts/run starts it again, as systemd would) and waited for until it
// serves, after a pause of `seconds`. None starts in the last 30 s of traffic,
// so that every moved tab has reconnected (and been told) when the run ends.
async function rollEvery(seconds, lastStartAt) {
  if (!opt.rolling) return;
  while (running) {
    for (let n = 1; n <= opt.instances && running; n++) {
      await sleepWhileRunning(seconds * 1000);
      if (!running || Date.now() > lastStartAt) return;
      const pid = stack.instancePid(n);
      const roll = { instance: n, at: Date.now(), exitedAt: null, readyAt: null };
      rolls.push(roll);
      process.kill(pid, 'SIGTERM');
      for (const deadline = Date.now() + 120000; ;) {
        await sleep(50);
        if (!roll.exitedAt && !alive(pid)) roll.exitedAt = Date.now();
        let current = pid;
        try { current = stack.instancePid(n); } catch { /* being rewritten */ }
        if (current !== pid && (await instanceServes(n))) { roll.readyAt = Date.now(); break; }
        if (Date.now() > deadline) { console.log(`${clock()} instance ${n} did not come back within 120 s`); running = false; return; }
      }
      roll.exitedAt ??= roll.readyAt;
      console.log(`${clock()} instance ${n} restarted: its stop took ${((roll.exitedAt - roll.at) / 1000).toFixed(1)} s,` +
        ` serving again ${((roll.readyAt - roll.at) / 1000).toFixed(1)} s after the signal`);
    }
  }
}

function sample(tabs) {
  let rssKb = 0, fds = 0;
  for (const pid of stack.servicePids()) {
    try {
      rssKb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      fds += readdirSync(`/proc/${pid}/fd`).length;
    } catch { /* an instance between two processes */ }
  }
  const sockets = tabs.filter((t) => t.socket).length;
  const s = { at: Date.now(), rssKb, fds, sockets };
  samples.push(s);
  const events = tabs.reduce((n, t) => n + t.counts.events, 0);
  console.log(`${clock(s.at).padStart(6)}  ${(rssKb / 1024).toFixed(1).padStart(8)}  ${String(fds).padStart(5)}  ${String(sockets).padStart(7)}` +
    `  ${String(counts.messages).padStart(8)}  ${String(events).padStart(9)}  ${String(failures.total(failures.outside)).padStart(6)}` +
    `  ${String(failures.total(failures.during)).padStart(6)}`);
}

async function sampleEvery(seconds, tabs) {
  console.log('  time  RSS (MB)    fds  sockets  messages     events  errors  during restarts');
  while (running) {
    sample(tabs);
    await sleepWhileRunning(seconds * 1000);
  }
  sample(tabs);
}

// Waits until no tab has received anything for a second (at most 15 s).
async function drain(tabs) {
  const deadline = Date.now() + 15000;
  let last = -1;
  for (;;) {
    const events = tabs.reduce((n, t) => n + t.counts.events, 0);
    if (events === last || Date.now() > deadline) return;
    last = events;
    await sleep(1000);
  }
}

// --- Main -------------------------------------------------------------------

async function main() {
  raiseDescriptorLimit();
  console.log(`== soak: ${(opt.durationMs / 60000).toFixed(1)} min; ${opt.users} users × ${opt['tabs-per-user']} tabs = ` +
    `${opt.users * opt['tabs-per-user']} sockets, ${opt.channels} channels; messages ${opt['message-rate']}/s, HTTP ${opt['http-rate']}/s, ` +
    `reconnects ${opt['reconnect-rate']}/s, ${opt['leave-every'] ? `a user leaves every ${opt['leave-every']} s` : 'no user leaves'}, ` +
    (opt['restart-every'] ? `backend restart every ${opt['restart-every']} s` : 'no backend restarts') +
    (opt.instances ? `; ${opt.instances} instances of the service` : '') +
    (opt.rolling ? `, restarted one at a time (rolling upgrade), ${opt['roll-pause']} s before each` : ''));
  stack = await startSoakStack({ users: opt.users, channels: opt.channels, restartPauseSeconds: opt['restart-pause'], instances: opt.instances });
  const stop = async () => { running = false; await stack.stop(); };
  process.once('SIGINT', () => { stop().then(() => process.exit(130)); });
  try {
    const tabs = stack.users.flatMap((user) => Array.from({ length: opt['tabs-per-user'] }, () => new Tab(user)));
    const tabsByUser = new Map(stack.users.map((u) => [u.id, tabs.filter((tab) => tab.user === u)]));
    const tabsByChannel = new Map(stack.channels.map((c) => [c.id, c.members.flatMap((u) => tabsByUser.get(u.id))]));
    const openStart = Date.now();
    for (let i = 0; i < tabs.length; i += 50) await Promise.all(tabs.slice(i, i + 50).map(connect));
    const warmupEndsAt = Date.now() + Math.min(5 * 60000, opt.durationMs / 5);
    console.log(`${tabs.length} sockets open in ${((Date.now() - openStart) / 1000).toFixed(1)} s`);
    await sleep(READY_MARGIN_MS);

    const end = Date.now() + opt.durationMs;
    const work = [
      atRate(opt['message-rate'], oneWrite),
      atRate(opt['http-rate'], oneRead),
      atRate(opt['reconnect-rate'], () => reconnectOne(tabs)),
      atRate(opt['typing-rate'], async () => {
        const tab = pick(tabs);
        if (tab.socket) { tab.socket.send(JSON.stringify({ type: 'typing.start', channel_id: pick(tab.user.channels).id, user_name: tab.user.name })); counts.typing += 1; }
      }),
      leaveEvery(opt['leave-every'], tabsByUser),
      restartEvery(opt['restart-every']),
      rollEvery(opt['roll-pause'], end - 30000),
      sampleEvery(opt['sample-every'], tabs),
    ];
    await sleep(end - Date.now());
    running = false;
    await Promise.all(work);
    await drain(tabs);
    const { lines, clean } = report({ tabs, tabsByChannel, messages, restarts, rolls, reconnectMs, counts, failures, samples, warmupEndsAt, clock });
    console.log(['', `== soak report (${clock()} in all, traffic for ${(opt.durationMs / 60000).toFixed(1)} min)`, ...lines].join('\n'));
    await Promise.all(tabs.map(disconnect));
    return clean;
  } finally {
    running = false;
    await stack.stop();
  }
}

main().then((clean) => process.exit(clean ? 0 : 1), (err) => { console.error(err); process.exit(1); });
