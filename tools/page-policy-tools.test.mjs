// The build steps behind the pages' script policy: handlers leave the markup
// for one bound script, and every inline script left is hashed. Run: node --test tools/
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import vm from 'node:vm';
import { moveHandlers } from './page-handlers.mjs';
import { scriptHashes } from './page-script-hashes.mjs';

const PAGE = `<html><head><script>var s = '<b onclick="x()">';</script></head><body>
<button id="a" type="button" onclick="toggle('a')">A</button>
<input id="b" oninput="filter(this.value)" onkeydown="key(event)">
<div id="c" onclick="if (event.target === this) toggle('a')"></div>
</body></html>`;

test('handlers leave the markup, scripts stay as written, and the bound script calls them as the element', () => {
  const out = moveHandlers(PAGE);
  const [, binder] = /<script>\n([\s\S]*?)<\/script>\n<\/body>/.exec(out);
  assert.doesNotMatch(out.replace(/<script>[\s\S]*?<\/script>/g, ''), /\son[a-z]+=/);
  assert.ok(out.includes(`<script>var s = '<b onclick="x()">';</script>`));
  assert.match(out, /<button data-vorn-on="click:0" id="a"/);
  assert.match(out, /<input data-vorn-on="input:1 keydown:2" id="b"/);

  // The bound script against stand-ins for the three elements.
  const calls = [];
  const element = (id) => ({
    id, value: `${id}-value`, listeners: {},
    mark: out.match(new RegExp(`data-vorn-on="([^"]*)" id="${id}"`))[1],
    getAttribute() { return this.mark; },
    removeAttribute() { this.mark = null; },
    addEventListener(type, fn) { this.listeners[type] = fn; },
  });
  const elements = ['a', 'b', 'c'].map(element);
  vm.runInNewContext(binder, {
    document: { querySelectorAll: () => elements },
    toggle: (...args) => calls.push(['toggle', ...args]),
    filter: (...args) => calls.push(['filter', ...args]),
    key: (...args) => calls.push(['key', ...args]),
  });
  const [a, b, c] = elements;
  a.listeners.click.call(a, {});
  b.listeners.input.call(b, {});
  b.listeners.keydown.call(b, { key: 'Enter' });
  c.listeners.click.call(c, { target: a });
  c.listeners.click.call(c, { target: c });
  assert.deepEqual(calls, [['toggle', 'a'], ['filter', 'b-value'], ['key', { key: 'Enter' }], ['toggle', 'a']]);
  assert.ok(elements.every((el) => el.mark === null), 'the marks are taken away once bound');
});

test('a handler the build cannot carry over faithfully is refused', () => {
  for (const code of ['a(&quot;x&quot;)', 'if (x) { y() }']) {
    assert.throws(() => moveHandlers(`<body><a onclick="${code}"></a></body>`), /cannot move/);
  }
});

test('every inline script is hashed as served; external scripts and leftover handlers are not allowed through', () => {
  const text = '\n  var x = 1;\n';
  const expected = `'sha256-${createHash('sha256').update(text).digest('base64')}'`;
  assert.deepEqual(scriptHashes(`<script src="/a.js"></script><script>${text}</script><script>${text}</script>`), [expected]);
  assert.throws(() => scriptHashes('<body><a onclick="x()"></a></body>'), /inline event handler/);
  assert.throws(() => scriptHashes('<script>var a = "{{ base_path }}";</script>'), /placeholder/);
  assert.equal(scriptHashes(moveHandlers(PAGE)).length, 2);
});
