import { test } from 'node:test';
import assert from 'node:assert/strict';
import { pastedName } from './pasted-name.js';

test('a pasted file keeps its own name; a nameless image is named by date and time', () => {
  const at = new Date(2026, 0, 5, 9, 7, 3);
  for (const [file, expected] of [
    [{ name: 'report.pdf', type: 'application/pdf' }, 'report.pdf'],
    [{ name: 'image.png', type: 'image/png' }, 'Pasted image 2026-01-05 09.07.03.png'],
    [{ name: '', type: 'image/jpeg' }, 'Pasted image 2026-01-05 09.07.03.jpeg'],
    [{ name: 'image.gif', type: 'image/gif' }, 'Pasted image 2026-01-05 09.07.03.gif'],
    [{ name: 'image-of-me.png', type: 'image/png' }, 'image-of-me.png'],
  ]) assert.equal(pastedName(file, at), expected, JSON.stringify(file));
});
