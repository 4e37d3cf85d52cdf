// Pure helpers every page shares. Run: node --test web/shared/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { escapeHtml } from './escape.js';
import { isBaseline, readConfig, trimTrailingSlashes } from './config.js';
import { keepRendererClasses } from './sanitize.js';

test('escapeHtml makes text safe in content and in either kind of attribute quote', () => {
  assert.equal(escapeHtml(`<img src=x onerror="a('b')">&`), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;');
  assert.equal(escapeHtml('<img src=x onerror="a(\'b\')"> & co'), '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt; &amp; co');
  assert.equal(escapeHtml(null), '');
  assert.equal(escapeHtml(undefined), '');
  assert.equal(escapeHtml(42), '42');
});

// A stand-in for the page's meta elements.
const docWith = (metas) => ({
  querySelector(selector) {
    const name = /name="([^"]+)"/.exec(selector)[1];
    return name in metas ? { getAttribute: () => metas[name] } : null;
  },
});

test('configuration from the meta elements, else a host page\'s COLLAB_BASE', () => {
  assert.deepEqual(readConfig(docWith({ 'base-path': '/svc/ui/', 'rpc-path': '/svc/rpc/rpc' })),
    { BASE_PATH: '/svc/ui', RPC_PATH: '/svc/rpc/rpc' });
  assert.deepEqual(readConfig(docWith({ 'base-path': '' })), { BASE_PATH: '', RPC_PATH: '/rpc' });
  assert.deepEqual(readConfig(docWith({})), { BASE_PATH: '', RPC_PATH: '/rpc' });
  assert.deepEqual(readConfig(docWith({}), { COLLAB_BASE: '/host/' }), { BASE_PATH: '/host', RPC_PATH: '/rpc' });
  assert.deepEqual(readConfig(docWith({ 'base-path': '/m' }), { COLLAB_BASE: '/host' }), { BASE_PATH: '/m', RPC_PATH: '/rpc' });
  assert.equal(trimTrailingSlashes('/a//'), '/a');
  assert.equal(trimTrailingSlashes('/'), '');
});

test('the static first state is asked for with baseline=1 only', () => {
  for (const search of ['?baseline=1', '?a=2&baseline=1', '?baseline=1&b=3']) assert.equal(isBaseline(search), true, search);
  for (const search of ['', '?baseline=10', '?xbaseline=1', '?baseline=0']) assert.equal(isBaseline(search), false, search);
});

test('user markup keeps only the class names the markdown renderer gives', () => {
  const cases = [
    ['hljs language-js', 'hljs language-js'],
    ['hljs-title function_', 'hljs-title function_'],
    ['mention', 'mention'],
    ['canvas-card', 'canvas-card'],
    ['mermaid-container', 'mermaid-container'],
    ['position-fixed top-0 start-0 w-100 h-100', ''],
    ['toast show', ''],
    ['modal-backdrop hljs', 'hljs'],
  ];
  for (const [given, kept] of cases) assert.equal(keepRendererClasses(given), kept, given);
});

test('file names cannot reorder themselves: their direction controls show as marks, the name isolated', async () => {
  const { fileNameHtml, plainFileName } = await import('./file-name.js');
  assert.equal(plainFileName('invoice\u202Egpj.exe'), 'invoice\uFFFDgpj.exe');
  assert.equal(plainFileName('a\u2066b\u2069\u200F\u061C.txt'), 'a\uFFFDb\uFFFD\uFFFD\uFFFD.txt');
  assert.equal(plainFileName('\u05E9\u05DC\u05D5\u05DD.pdf'), '\u05E9\u05DC\u05D5\u05DD.pdf');  // right-to-left letters stay
  assert.equal(plainFileName(''), 'attachment');
  assert.equal(plainFileName(undefined, ''), '');
  assert.equal(fileNameHtml('<b>\u202E.png'), '<bdi>&lt;b&gt;\uFFFD.png</bdi>');
});
