// The head script of the chat, dashboard and canvas pages, built from
// web/<page>/head/entry.js as the build does and put into the page's
// template: it must fit there, come before the styling that reads the theme
// (the page's own style element, Bootstrap's style sheet), and set the root's
// theme from the stored choice: its own page's key first, then the other
// pages' key, "system" by the browser's colour preference, dark by default.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import vm from 'node:vm';
import { build } from 'esbuild';
import { inlineScript, MARKER } from './inline-page-script.mjs';

const root = new URL('../', import.meta.url);
const STORAGE_KEYS = { chat: 'theme', dashboard: 'vorn_assistance-theme', canvas: 'theme' };
const OTHER_KEY = { theme: 'vorn_assistance-theme', 'vorn_assistance-theme': 'theme' };
// [stored under the page's key, under the other key, the system prefers light, expected]
const STORED = [
  [undefined, undefined, false, 'dark'], ['light', undefined, false, 'light'], ['dark', undefined, true, 'dark'],
  ['sepia', undefined, true, 'dark'], ['system', undefined, true, 'light'], ['system', undefined, false, 'dark'],
  [undefined, 'light', false, 'light'], ['dark', 'light', false, 'dark'], [undefined, 'system', true, 'light'],
];

const headScript = async (page) => {
  const out = await build({
    entryPoints: [new URL(`web/${page}/head/entry.js`, root).pathname],
    bundle: true, write: false, format: 'iife', target: ['es2020'], logLevel: 'silent',
  });
  return out.outputFiles[0].text;
};

// Runs the script against a page whose storage holds `stored` under `key`
// and `other` under the other pages' key (a throwing storage when `stored` is
// an Error), in a browser that prefers light colours when `prefersLight`, and
// reports what it set.
const runHead = (script, key, stored, other, prefersLight = false) => {
  const attributes = {};
  const values = { [key]: stored, [OTHER_KEY[key]]: other };
  const localStorage = {
    getItem: (name) => {
      if (stored instanceof Error) throw stored;
      return values[name] !== undefined ? values[name] : null;
    },
  };
  const context = vm.createContext({
    document: { documentElement: { setAttribute: (name, value) => { attributes[name] = value; } } },
    matchMedia: (query) => ({ matches: query === '(prefers-color-scheme: light)' && prefersLight }),
  });
  context.window = context;
  context.localStorage = localStorage;
  vm.runInContext(script, context);
  return { theme: attributes['data-bs-theme'], published: context.__vornCollabTheme };
};

for (const page of Object.keys(STORAGE_KEYS)) {
  test(`${page}.html: the head script fits before the themed styling and sets the stored theme`, async () => {
    const script = await headScript(page);
    const template = readFileSync(new URL(`templates/${page}.html`, root), 'utf8');
    const built = inlineScript(template, script);
    const head = built.slice(0, built.indexOf('</head>'));
    const at = head.indexOf(script.trimEnd());
    assert.ok(at > 0 && !built.includes(MARKER), 'the script is in the head in place of the marker');
    for (const styling of ['<style', 'css/bootstrap.min.css']) {
      const first = head.indexOf(styling);
      assert.ok(first < 0 || first > at, `the script comes before the first ${styling}`);
    }
    for (const [stored, other, prefersLight, expected] of [...STORED, [new Error('storage disabled'), undefined, true, 'dark']]) {
      const { theme, published } = runHead(script, STORAGE_KEYS[page], stored, other, prefersLight);
      assert.equal(theme, expected, `stored ${stored}, other ${other}, prefers light ${prefersLight}`);
      // Only the chat page publishes it, for the diagram library's set-up.
      assert.equal(published, page === 'chat' ? expected : undefined, `published, stored ${stored}`);
    }
  });
}
