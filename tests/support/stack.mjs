// The local stack (scripts/run: reference backend, service and nginx with
// basic authentication) for browser tests and browser benchmarks: started on a
// free port with a fresh state folder, stopped with everything it started.
//
// Needs the binaries built (VORN_BUILD_DIR, default build/) and Debian's
// chromium (CHROMIUM_PATH, default /usr/bin/chromium). A benchmark may start
// another build's service (`uiBin`) behind another router template
// (`nginxTemplate`) to measure it beside this one.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { chromium } from 'playwright-core';

export const ROOT = resolve(import.meta.dirname, '../..');
export const CHROMIUM = process.env.CHROMIUM_PATH || '/usr/bin/chromium';
export const UI_PATH = '/vorn_assistance/ui';

export function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

// The build the stack runs (VORN_BUILD_DIR, default build/).
export const BUILD_DIR = process.env.VORN_BUILD_DIR ? resolve(ROOT, process.env.VORN_BUILD_DIR) : join(ROOT, 'build');

// Starts scripts/run and resolves once it reports the router is up. `state`
// names a state folder prepared beforehand (default: a fresh one), `port`
// the router's port (default: a free one; a stack started again on the state
// and port of a stopped one is the same site to a browser); `env` adds to
// scripts/run's environment; `uiBin` and `nginxTemplate` swap in another
// build's service and router template; `instances` runs that many instances
// of the service behind the router. Huddles run without their media server
// unless `huddles` is true (`mediaInterface` names Janus's interface); `wrap`
// is a command that runs scripts/run (such as nsenter into a network
// namespace). The state folder goes with stop(), unless stop({ keepState: true }).
export async function startStack({
  statePrefix = 'vorn-stack-', timeoutMs = 60000, state, port, env: extraEnv = {}, uiBin, nginxTemplate, instances = 0,
  huddles = false, mediaInterface, wrap = [],
} = {}) {
  port ??= await freePort();
  state ??= mkdtempSync(join(tmpdir(), statePrefix));
  const base = `http://127.0.0.1:${port}`;
  let output = '';
  // The stack keeps its sockets under its state folder: a socket folder set
  // for something else (a benchmark, a developer's shell) must not leak in.
  const env = { ...process.env, ...extraEnv, VORN_BUILD_DIR: BUILD_DIR };
  delete env.VORN_SOCKET_DIR;
  if (uiBin) env.VORN_UI_BIN = resolve(uiBin);
  if (nginxTemplate) env.VORN_NGINX_TEMPLATE = resolve(nginxTemplate);
  const args = ['--no-build', '--port', String(port), '--state', state];
  if (instances) args.push('--instances', String(instances));
  if (!huddles) args.push('--no-huddles');
  else if (mediaInterface) args.push('--media-interface', mediaInterface);
  const [command, ...prefix] = [...wrap, join(ROOT, 'scripts/run')];
  const run = spawn(command, [...prefix, ...args], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  run.stdout.on('data', (d) => { output += d; });
  run.stderr.on('data', (d) => { output += d; });
  const stop = async ({ keepState = false } = {}) => {
    if (run.exitCode === null && run.signalCode === null) {
      const exited = new Promise((ok) => run.once('exit', ok));
      run.kill('SIGINT');
      await Promise.race([exited, new Promise((ok) => setTimeout(ok, 10000))]);
      if (run.exitCode === null && run.signalCode === null) process.kill(-run.pid, 'SIGKILL');
    }
    if (!keepState) rmSync(state, { recursive: true, force: true });
  };
  try {
    await new Promise((ok, fail) => {
      const timer = setTimeout(() => fail(new Error('stack did not come up:\n' + output)), timeoutMs);
      const check = () => {
        if (output.includes('is up')) { clearTimeout(timer); run.stdout.off('data', check); ok(); }
      };
      run.stdout.on('data', check);
      run.once('exit', (code) => { clearTimeout(timer); fail(new Error(`scripts/run exited ${code}:\n${output}`)); });
    });
  } catch (err) {
    await stop();
    throw err;
  }
  const creds = Object.fromEntries(
    readFileSync(join(state, 'credentials.txt'), 'utf8').trim().split('\n').map((l) => l.split(':')));
  const basic = (user) => 'Basic ' + Buffer.from(`${user}:${creds[user]}`).toString('base64');

  // A JSON-RPC call through the router as `user`; resolves to the HTTP status and body.
  const post = async (path, method, params, headers = {}) => {
    const res = await fetch(base + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...headers },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method, params }),
    });
    return { status: res.status, body: res.status === 200 ? await res.json() : await res.text() };
  };
  // The result of a call through the service's /rpc as `user`; throws on an error reply.
  const call = async (user, method, params = {}) => {
    const { status, body } = await post(`${UI_PATH}/rpc`, method, params, { Authorization: basic(user) });
    if (status !== 200) throw new Error(`${method}: HTTP ${status}: ${body}`);
    if (body.error) throw new Error(`${method}: ${body.error.message}`);
    return body.result;
  };
  return { base, port, state, creds, basic, post, call, stop, output: () => output, chatUrl: `${base}${UI_PATH}/` };
}

const CHROMIUM_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function launchChromium() {
  return chromium.launch({ executablePath: CHROMIUM, args: CHROMIUM_ARGS });
}

// A browser on a profile folder that outlives it (disk cache, compiled code,
// service workers), as a person's browser keeps them between starts.
export function launchChromiumProfile(dir, options = {}) {
  return chromium.launchPersistentContext(dir, { executablePath: CHROMIUM, args: CHROMIUM_ARGS, ...options });
}

// Gives a running stack's router another tag for the built-in files and
// reloads it, as a package that wrote the tag before restarting the service
// would; resolves once the reloaded workers answer that tag with 304.
export async function setRouterTag(stack, tag) {
  writeFileSync(join(stack.state, 'nginx/static-tag.conf'), `map "" $vorn_static_tag { default ${tag}; }\n`);
  execFileSync('nginx', ['-p', join(stack.state, 'nginx'), '-c', join(stack.state, 'nginx/nginx.conf'), '-s', 'reload']);
  const deadline = Date.now() + 15000;
  const probe = `${stack.base}${UI_PATH}/static/js/connection-status.js`;
  // A reload ends the old workers, closing their kept-alive connections: a
  // probe sent on one just then fails, and the next one asks a new worker.
  const answered = () => fetch(probe, { headers: { 'If-None-Match': `"${tag}"` } }).then((r) => r.status, () => 0);
  while ((await answered()) !== 304) {
    if (Date.now() > deadline) throw new Error('the router did not take the new tag');
    await new Promise((ok) => { setTimeout(ok, 50); });
  }
}
