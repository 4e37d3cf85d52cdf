import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plainText } from './plain-text.js';

test('markdown becomes one line of plain text', () => {
  for (const [input, expected] of [
    ['**bold** and _it_ and `code`', 'bold and it and code'],
    ['# Title\n- one\n- two', 'Title one two'],
    ['see [the docs](https://x.example/a) now', 'see the docs now'],
    ['> quoted\n\n```js\nlet a;\n```', 'quoted let a;'],
    ['<b>tags stay text</b>', '<b>tags stay text</b>'],
    [null, ''],
  ]) assert.equal(plainText(input), expected, JSON.stringify(input));
});
