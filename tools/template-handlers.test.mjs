// Every function a page template's inline handlers call (onclick="name(…)")
// is published on `window` by that page's bundles, so a renamed export fails
// here rather than as a dead button. The bundles are built in memory and run
// against a stand-in for the browser that answers every lookup with nothing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { build } from 'esbuild';

const root = new URL('../', import.meta.url);
// The canvas page has no inline handlers.
const PAGES = {
  chat: ['web/chat/entry.js', 'web/connection-status/entry.js'],
  dashboard: ['web/dashboard/entry.js', 'web/connection-status/entry.js'],
  // Its one inline script declares what its handlers call.
  editor: [],
};
const NOT_CALLS = new Set(['if', 'for', 'while', 'switch', 'return', 'function', 'typeof']);

// Names called at the start of an expression in the template's inline handlers.
const handlerCalls = (html) => {
  const names = new Set();
  for (const [, code] of html.matchAll(/\son[a-z]+="([^"]*)"/g)) {
    for (const [, name] of code.matchAll(/(?<![\w$.])([A-Za-z_$][\w$]*)\s*\(/g)) {
      if (!NOT_CALLS.has(name)) names.add(name);
    }
  }
  return [...names].sort();
};

// An object that answers every property, call and conversion with itself or nothing.
const nothing = () => {
  const target = function () {};
  const proxy = new Proxy(target, {
    get: (_, key) => (key === Symbol.toPrimitive ? () => '' : key === 'then' ? undefined : proxy),
    apply: () => proxy,
    construct: () => proxy,
    has: () => true,
  });
  return proxy;
};

const publishedBy = async (entries, inlineScripts) => {
  const context = vm.createContext({ console, URL, AbortSignal });
  context.window = context;
  context.self = context;
  for (const name of ['document', 'localStorage', 'location', 'navigator', 'history', 'BroadcastChannel']) {
    context[name] = nothing();
  }
  context.addEventListener = () => {};
  // No timer of the pages' fires: the check ends with the bundles' first run.
  for (const name of ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval', 'requestAnimationFrame']) context[name] = () => 0;
  for (const entry of entries) {
    const out = await build({
      entryPoints: [new URL(entry, root).pathname], bundle: true, write: false, format: 'iife', logLevel: 'silent',
    });
    vm.runInContext(out.outputFiles[0].text, context);
  }
  for (const script of inlineScripts) {
    for (const [, name] of script.matchAll(/^\s*(?:async\s+)?function\s+([\w$]+)\s*\(/gm)) context[name] = () => {};
  }
  return context;
};

for (const [page, entries] of Object.entries(PAGES)) {
  test(`${page}.html: every function its inline handlers call is on window`, async () => {
    const html = readFileSync(new URL(`templates/${page}.html`, root), 'utf8');
    const inline = [...html.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    const win = await publishedBy(entries, entries.length ? [] : inline);
    const calls = handlerCalls(html);
    assert.ok(calls.length > 0, 'the template has inline handlers');
    const missing = calls.filter((name) => typeof win[name] !== 'function');
    assert.deepEqual(missing, [], `not published on window by ${entries.join(', ') || 'the inline script'}`);
  });
}

test('handler calls: names at the start of an expression, not methods or keywords', () => {
  const html = '<a onclick="if (event.target === this) hideCanvasPicker()"></a><b oninput="filter(this.value); x.y()">';
  assert.deepEqual(handlerCalls(html), ['filter', 'hideCanvasPicker']);
});
