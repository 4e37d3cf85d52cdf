// The soak's local stack: scripts/run (reference backend, service, nginx with
// basic authentication) on a free port and a fresh state folder, with the
// backend run through backend-loop so it can be restarted alone.
//
// Before scripts/run starts, the database is seeded and the soak's users and
// channels are created on a backend of its own: scripts/run then gives every
// user a password at its first start, as it does for the demo users.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { ROOT, startStack } from '../../tests/support/stack.mjs';

const BUILD = process.env.VORN_BUILD_DIR ? resolve(ROOT, process.env.VORN_BUILD_DIR) : join(ROOT, 'build');
const BACKEND = join(BUILD, 'reference_backend/vorn_assistance_server');
const BACKEND_LOOP = join(ROOT, 'bench/soak/backend-loop');

async function waitFor(condition, what, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// One JSON-RPC call on the backend's rpc.sock as `user` (the router's header).
function backendCall(socketPath, user, method, params) {
  const body = JSON.stringify({ jsonrpc: '2.0', id: 1, method, params });
  return new Promise((resolve, reject) => {
    const req = request({ socketPath, path: '/rpc', method: 'POST', timeout: 10000, headers: {
      'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body), 'X-Vorn-User': user,
    } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        const reply = JSON.parse(text);
        if (reply.error) reject(new Error(`${method}: ${reply.error.message}`));
        else resolve(reply.result);
      });
    });
    req.on('timeout', () => req.destroy(new Error(`${method}: timed out`)));
    req.on('error', reject);
    req.end(body);
  });
}

// Seeds the demo database and adds `users` users and `channels` channels in
// the demo workspace, each user a member of two neighbouring channels.
// Returns { users: [{ id, name, channels }], channels: [{ id, members }] }.
async function prepareDatabase(state, userCount, channelCount) {
  const sockets = join(state, 'prep');
  const rpcSock = join(sockets, 'vorn_assistance/rpc.sock');
  mkdirSync(join(state, 'db'), { recursive: true });
  const backend = spawn(BACKEND, ['--db', join(state, 'db/vorn_assistance.db'), '--seed', '--socket-dir', sockets],
    { stdio: 'ignore', env: { ...process.env, SPDLOG_LEVEL: 'warn' } });
  try {
    await waitFor(() => existsSync(rpcSock), 'the backend to prepare the database');
    const call = (method, params) => backendCall(rpcSock, 'alice', method, params);
    const alice = (await call('user.me', {})).user;
    const workspace = (await call('workspace.list', {}))[0];
    const users = [];
    for (let i = 0; i < userCount; i++) {
      const name = `soak${i}`;
      const user = await call('user.create', { name, email: `${name}@example.invalid` });
      users.push({ id: user.id, name, channels: [] });
    }
    const channels = [];
    for (let c = 0; c < channelCount; c++) {
      const channel = await call('channel.create', {
        workspace_id: workspace.id, name: `soak-${c}`, description: 'soak traffic', kind: 'channel', created_by: alice.id,
      });
      channels.push({ id: channel.id, members: [] });
    }
    for (const [i, user] of users.entries()) {
      for (const c of new Set([i % channelCount, (i + 1) % channelCount])) {
        await call('channel.member.add', { channel_id: channels[c].id, user_id: user.id, caller_id: alice.id });
        channels[c].members.push(user);
        user.channels.push(channels[c]);
      }
    }
    return { users, channels };
  } finally {
    backend.kill('SIGTERM');
    await new Promise((resolve) => (backend.exitCode !== null ? resolve() : backend.once('exit', resolve)));
  }
}

// Starts the stack (with `instances` instances of the service when given);
// resolves to startStack's handle with the users and channels, the pids of
// the service's processes and of the backend's current process, and each
// instance's socket.
export async function startSoakStack({ users, channels, restartPauseSeconds, instances = 0 }) {
  const state = mkdtempSync(join(tmpdir(), 'vorn-soak-'));
  let model;
  try {
    model = await prepareDatabase(state, users, channels);
  } catch (err) {
    rmSync(state, { recursive: true, force: true });
    throw err;
  }
  // scripts/run first runs scripts/setup, which may wait for another apt or npm run.
  const stack = await startStack({ state, timeoutMs: 300000, instances, env: {
    VORN_BACKEND_BIN: BACKEND_LOOP, VORN_SOAK_BACKEND: BACKEND, VORN_SOAK_BACKEND_PIDFILE: join(state, 'backend-child.pid'),
    VORN_SOAK_RESTART_PAUSE: String(restartPauseSeconds), SPDLOG_LEVEL: 'warn',
  } });
  const pidOf = (file) => Number(readFileSync(join(state, file), 'utf8').trim());
  return {
    ...stack, ...model,
    servicePids: () => (instances ? Array.from({ length: instances }, (_, i) => pidOf(`run/service-${i + 1}.pid`)) : [pidOf('run/service.pid')]),
    instancePid: (n) => pidOf(`run/service-${n}.pid`),
    instanceSocket: (n) => join(state, `sockets/vorn_assistance/ui-${n}.sock`),
    backendPid: () => pidOf('backend-child.pid'),
  };
}
