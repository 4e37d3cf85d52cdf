import { test } from 'node:test';
import assert from 'node:assert/strict';
import { menuPosition, pickerPosition } from './placement.js';

const viewport = { width: 1000, height: 800 };

test('the context menu stays a 200 px box inside the window with an 8 px margin', () => {
  const table = [[[100, 100], { left: 100, top: 100 }], [[990, 790], { left: 792, top: 592 }], [[0, 0], { left: 8, top: 8 }]];
  for (const [[x, y], at] of table) assert.deepEqual(menuPosition(x, y, viewport), at);
});

test('the emoji picker goes above its button, else below, and stays inside the window', () => {
  const size = { width: 320, height: 300 };
  const button = (left, top) => ({ left, top, right: left + 30, bottom: top + 30 });
  const table = [
    ['above, left-aligned', button(100, 500), { left: 100, top: 196 }],
    ['below when there is no room above', button(100, 100), { left: 100, top: 134 }],
    ['right-aligned at the right edge', button(900, 500), { left: 610, top: 196 }],
    ['pulled up from the bottom', { left: 100, top: 200, right: 130, bottom: 600 }, { left: 100, top: 496 }],
  ];
  for (const [name, rect, at] of table) assert.deepEqual(pickerPosition(rect, size, viewport), at, name);
});
