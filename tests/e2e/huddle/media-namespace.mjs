// A network namespace of the test's own for huddle media, so that no packet
// of a call touches the machine's own network: loopback plus a veth pair
// whose one end carries 127.0.0.2/32 (Janus gathers no candidates on a
// loopback interface, so media needs an interface that is not one). The
// whole stack (router, backend, service, Janus) and the browsers run inside
// it; the test process reaches the service over its Unix socket, which the
// file system shares across namespaces.
//
// Making one needs root (CI runs as root); elsewhere `reasonToSkip()` says why
// the huddle tests cannot run.
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, startStack } from '../support/stack.mjs';

export const MEDIA_INTERFACE = 'vmedia0';
const PEER_INTERFACE = 'vmedia1';
const MEDIA_ADDRESS = '127.0.0.2/32';

export function reasonToSkip() {
  if (typeof process.getuid !== 'function' || process.getuid() !== 0) {
    return 'huddle media tests need root to make their own network namespace (unshare --net); CI runs them as root';
  }
  for (const tool of ['unshare', 'nsenter', 'ip', 'janus']) {
    if (spawnSync('sh', ['-c', `command -v ${tool}`]).status !== 0) return `huddle media tests need ${tool} (scripts/setup installs it)`;
  }
  return null;
}

const run = (args) => {
  const r = spawnSync(args[0], args.slice(1), { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${args.join(' ')} failed: ${r.stderr || r.stdout}`);
  return r.stdout;
};

// Starts the namespace's holder process and lays out its interfaces.
export async function makeMediaNamespace() {
  // The holder says "ready" from inside the new namespace, then sleeps there.
  const holder = spawn('unshare', ['--net', 'sh', '-c', 'echo ready; exec sleep infinity'], { stdio: ['ignore', 'pipe', 'inherit'] });
  await new Promise((resolve, reject) => {
    holder.stdout.once('data', resolve);
    holder.once('error', reject);
    holder.once('exit', (code) => reject(new Error(`unshare --net ended with ${code}`)));
  });
  const enter = ['nsenter', `--net=/proc/${holder.pid}/ns/net`];
  try {
    run([...enter, 'ip', 'link', 'set', 'lo', 'up']);
    run([...enter, 'ip', 'link', 'add', MEDIA_INTERFACE, 'type', 'veth', 'peer', 'name', PEER_INTERFACE]);
    run([...enter, 'ip', 'addr', 'add', MEDIA_ADDRESS, 'dev', MEDIA_INTERFACE]);
    run([...enter, 'ip', 'link', 'set', MEDIA_INTERFACE, 'up']);
    run([...enter, 'ip', 'link', 'set', PEER_INTERFACE, 'up']);
  } catch (err) {
    holder.kill('SIGKILL');
    throw err;
  }
  // Chromium started through this script runs inside the namespace (nsenter
  // execs it, so Playwright's pipe and the process stay the same).
  const dir = mkdtempSync(join(tmpdir(), 'vorn-huddle-ns-'));
  const chromiumInside = join(dir, 'chromium');
  writeFileSync(chromiumInside, `#!/bin/sh\nexec ${enter.join(' ')} ${CHROMIUM} "$@"\n`);
  chmodSync(chromiumInside, 0o755);
  const voice = join(dir, 'voice.wav');
  writeFileSync(voice, toneWav());
  return {
    enter,
    chromium: chromiumInside,
    voice,
    addresses: () => run([...enter, 'ip', '-o', '-4', 'addr', 'show']),
    stop() {
      holder.kill('SIGKILL');
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// A steady voice for the fake microphone: one second of a 440 Hz tone at
// about -12 dBFS, 48 kHz mono 16-bit PCM (Chromium loops the file).
function toneWav() {
  const rate = 48000;
  const samples = rate;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i++) data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);  // PCM
  header.writeUInt16LE(1, 22);  // mono
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

const chromiumArgs = (ns) => ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
  // A fake microphone speaking the tone, a fake camera, and a fake screen for getDisplayMedia.
  '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--use-file-for-fake-audio-capture=${ns.voice}`];

export function launchChromiumInside(ns) {
  return chromium.launch({ executablePath: ns.chromium, args: chromiumArgs(ns) });
}

// A browser the test may kill like a crash: its server's process is at hand.
export async function launchKillableChromiumInside(ns) {
  const server = await chromium.launchServer({ executablePath: ns.chromium, args: chromiumArgs(ns) });
  const browser = await chromium.connect(server.wsEndpoint());
  return { browser, kill: () => server.process().kill('SIGKILL'), close: () => server.close().catch(() => {}) };
}

// The local stack inside the namespace, with its media server. `users`
// beyond the seeded ones are created first (the stack then starts again, so
// that the router knows their passwords).
export async function startHuddleStack(ns, { statePrefix = 'vorn-huddle-', users = [] } = {}) {
  // No --media-interface: scripts/run finds the namespace's one interface
  // itself, as it finds a laptop's. A short grace keeps the tests quick.
  const options = { statePrefix, huddles: true, wrap: ns.enter, env: { VORN_HUDDLE_GRACE_MS: '4000' } };
  let stack = await startStack(options);
  if (users.length) {
    for (const name of users) await rpcAs(stack, 'alice', 'user.create', { name, email: `${name}@example.com` });
    const { state, port } = stack;
    await stack.stop({ keepState: true });
    stack = await startStack({ ...options, state, port });
  }
  return stack;
}

// A JSON-RPC call as `user` straight to the service's socket, with the
// identity header the router would set.
export function rpcAs(stack, user, method, params = {}) {
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method, params });
  return new Promise((resolve, reject) => {
    const req = http.request({
      socketPath: join(stack.state, 'sockets/vorn_assistance/ui.sock'),
      path: '/rpc',
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Vorn-User': user, 'X-Proxy-Auth-Method': 'basic' },
      timeout: 30000,
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        if (res.statusCode !== 200) { reject(new Error(`${method}: HTTP ${res.statusCode}: ${text}`)); return; }
        const reply = JSON.parse(text);
        if (reply.error) { reject(Object.assign(new Error(`${method}: ${reply.error.message}`), { rpc: reply.error })); return; }
        resolve(reply.result);
      });
    });
    req.on('timeout', () => req.destroy(new Error(`${method}: no answer within 30 s`)));
    req.on('error', reject);
    req.end(body);
  });
}
