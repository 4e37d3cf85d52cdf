// The local router's caching of the built-in files: every answer under
// /static/ carries a tag of the service's binary and asks for revalidation;
// the current tag is answered 304 by the router, any other gets the file;
// text is compressed. Run: VORN_BUILD_DIR=build node --test tests/e2e/stack/
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ROOT, setRouterTag, startStack, UI_PATH } from '../support/stack.mjs';

let stack;
before(async () => { stack = await startStack({ statePrefix: 'vorn-static-cache-' }); });
after(async () => { await stack?.stop(); });

const get = (path, headers = {}) => fetch(`${stack.base}${UI_PATH}/static/${path}`, {
  headers: { Authorization: stack.basic('alice'), ...headers },
});

test('a built-in file is tagged, revalidated with 304 and sent whole for any other tag', async () => {
  const first = await get('js/marked.min.js', { 'Accept-Encoding': 'identity' });
  assert.equal(first.status, 200);
  assert.equal(first.headers.get('cache-control'), 'no-cache');
  const etag = first.headers.get('etag');
  assert.match(etag, /^"[0-9a-f]{20}"$/);
  const body = await first.text();
  assert.ok(body.length > 1000);

  const cases = [
    { name: 'the current tag', tag: etag, status: 304, length: 0 },
    { name: 'its weak form (compressed answers)', tag: `W/${etag}`, status: 304, length: 0 },
    { name: 'another binary\'s tag', tag: '"0123456789abcdef0123"', status: 200, length: body.length },
  ];
  for (const c of cases) {
    const res = await get('js/marked.min.js', { 'If-None-Match': c.tag, 'Accept-Encoding': 'identity' });
    assert.equal(res.status, c.status, c.name);
    assert.equal((await res.text()).length, c.length, c.name);
    assert.equal(res.headers.get('etag'), etag, c.name);
  }
  // A missing file is not tagged.
  const missing = await get('js/no-such-file.js');
  assert.equal(missing.status, 404);
  assert.equal(missing.headers.get('etag'), null);
});

test('a file whose sender is not the binary of the router\'s tag is sent unlabelled and never stored', async () => {
  const own = (await get('js/marked.min.js')).headers.get('x-vorn-static-tag');
  assert.match(own, /^[0-9a-f]{20}$/, 'the service names its own tag');
  const other = 'aaaaaaaaaaaaaaaaaaaa';
  await setRouterTag(stack, other);
  try {
    const res = await get('js/marked.min.js', { 'If-None-Match': '"0123456789abcdef0123"' });
    assert.equal(res.status, 200);
    assert.equal(res.headers.get('etag'), null, 'not labelled with a tag that is not its own');
    assert.equal(res.headers.get('cache-control'), 'no-store');
    assert.equal(res.headers.get('x-vorn-static-tag'), own);
  } finally {
    await setRouterTag(stack, own);
  }
  const back = await get('js/marked.min.js', { 'Accept-Encoding': 'identity' });
  assert.equal(back.headers.get('etag'), `"${own}"`);
  assert.equal(back.headers.get('cache-control'), 'no-cache');
});

test('text is compressed, fonts are not', async () => {
  const script = await get('js/marked.min.js', { 'Accept-Encoding': 'gzip' });
  assert.equal(script.headers.get('content-encoding'), 'gzip');
  assert.equal(script.headers.get('vary'), 'Accept-Encoding');
  const font = await get('css/fonts/bootstrap-icons.woff2', { 'Accept-Encoding': 'gzip' });
  assert.equal(font.status, 200);
  assert.equal(font.headers.get('content-encoding'), null);
});

test('the tag changes exactly when the binary does', () => {
  const dir = mkdtempSync(join(tmpdir(), 'vorn-static-tag-'));
  try {
    const tagOf = (binary) => {
      execFileSync(join(ROOT, 'stack/render-nginx.sh'), [dir, join(dir, 'sockets'), '127.0.0.1', '8080', 'dev', '', '', '', binary]);
      return /default ([0-9a-f]+);/.exec(readFileSync(join(dir, 'nginx/static-tag.conf'), 'utf8'))[1];
    };
    const binary = join(dir, 'vorn_assistance_ui');
    writeFileSync(binary, 'build one');
    const one = tagOf(binary);
    assert.equal(tagOf(binary), one);
    writeFileSync(binary, 'build two');
    assert.notEqual(tagOf(binary), one);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
