import { test } from 'node:test';
import assert from 'node:assert/strict';
import { plainText } from './plain-text.js';

test('markdown becomes one line of plain text: markup goes, every other character stays', () => {
  for (const [input, expected] of [
    ['**bold** and _it_ and `code`', 'bold and it and code'],
    ['# Title\n- one\n- two', 'Title one two'],
    ['## Heading with snake_case', 'Heading with snake_case'],
    ['see [the docs](https://x.example/a) now', 'see the docs now'],
    ['![a chart](https://x.example/c.png "title")', 'a chart'],
    ['> quoted\n\n```js\nlet a;\n```', 'quoted let a;'],
    ['<b>tags stay text</b>', '<b>tags stay text</b>'],
    ['run vorn_assistance_server now', 'run vorn_assistance_server now'],
    ['2*3*4 = 24', '2*3*4 = 24'],
    ['a * b * c', 'a * b * c'],
    ['`snake_case` and `2*3*4`', 'snake_case and 2*3*4'],
    ['``a `tick` inside``', 'a `tick` inside'],
    ['**__nested__ bold** and ~~gone~~', 'nested bold and gone'],
    ['_emphasis_, then a word_with_underscores', 'emphasis, then a word_with_underscores'],
    ['1. first\n2) second', 'first second'],
    ['price: $5 * 2', 'price: $5 * 2'],
    ['an unclosed ` tick', 'an unclosed ` tick'],
    [null, ''],
  ]) assert.equal(plainText(input), expected, JSON.stringify(input));
});
