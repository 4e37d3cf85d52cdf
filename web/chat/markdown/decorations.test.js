import { test } from 'node:test';
import assert from 'node:assert/strict';
import { hasDecorations, splitDecorations } from './decorations.js';

test('mentions and canvas references are cut out of text', () => {
  const table = [
    ['plain', [{ text: 'plain' }]],
    ['hi @alice!', [{ text: 'hi ' }, { mention: '@alice' }, { text: '!' }]],
    ['[canvas:12] and [canvas:x]', [{ canvasId: '12' }, { text: ' and [canvas:x]' }]],
    ['@a@b', [{ mention: '@a' }, { mention: '@b' }]],
    ['[canvas:1"onclick="x]', [{ text: '[canvas:1"onclick="x]' }]],
  ];
  for (const [text, segments] of table) assert.deepEqual(splitDecorations(text), segments, text);
  assert.equal(hasDecorations('nothing here'), false);
  assert.equal(hasDecorations('see [canvas:3]'), true);
  assert.equal(hasDecorations('see [canvas:3]'), true, 'the test does not keep state between calls');
});
