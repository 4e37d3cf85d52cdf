// The scoped style sheet for embedding hosts, made from the chat page's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pageStyleSheet, scopeSelector, scopeStyleSheet } from './scope-css.mjs';

test('selectors are scoped under the app element; page selectors become the element itself', () => {
  const table = [
    ['.message', 'app .message'],
    ['.app.thread-open', 'app .app.thread-open'],
    ['*', 'app *'],
    [' body ', 'app'],
    [':root', 'app'],
    ['[data-bs-theme="light"]', 'app'],
    ['[data-bs-theme="dark"]', '[data-bs-theme="dark"] app'],
  ];
  for (const [selector, scoped] of table) assert.equal(scopeSelector(selector), scoped, selector);
});

test('a style sheet keeps its declarations, comments and keyframes and scopes inside media blocks', () => {
  const css = `/* palette */
:root, [data-bs-theme="dark"] { --bg: #000; }
[data-bs-theme="light"] { --bg: #fff; }
html, body { height: 100%; }
.a:not(.b, .c), .d > .e { content: "{ x, y }"; }
@media (max-width: 600px) { .sidebar { display: none; } }
@keyframes pulse { from { opacity: 1; } to { opacity: 0.5; } }`;
  assert.equal(scopeStyleSheet(css), `/* palette */
app, [data-bs-theme="dark"] app { --bg: #000; }
app { --bg: #fff; }
app { height: 100%; }
app .a:not(.b, .c), app .d > .e { content: "{ x, y }"; }
@media (max-width: 600px) { app .sidebar { display: none; } }
@keyframes pulse { from { opacity: 1; } to { opacity: 0.5; } }`);
});

test("the source is the page's first style element", () => {
  assert.equal(pageStyleSheet('<head><style>\n.a { b: c; }\n</style><style>.x{}</style>'), '\n.a { b: c; }\n');
  assert.throws(() => pageStyleSheet('<p>no style</p>'), /no <style>/);
  assert.throws(() => scopeStyleSheet('.a { b: c;'), /unclosed/);
});
