import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mergeTexts } from './merge.js';

test('a merge keeps both people\'s edits, and both sides where they touched the same lines', () => {
  const base = '# Plan\n\nfirst\n\nlast';
  const cases = [
    ['edits in different places are both taken', '# Plan\n\nfirst, mine\n\nlast', '# Plan\n\nfirst\n\nlast\n\ntheirs added', '# Plan\n\nfirst, mine\n\nlast\n\ntheirs added', 0],
    ['the same line changed on both sides keeps both, mine first', '# Plan\n\nmine\n\nlast', '# Plan\n\ntheirs\n\nlast', '# Plan\n\nmine\n\ntheirs\n\nlast', 1],
    ['the same change on both sides is taken once', '# Plan\n\nsame\n\nlast', '# Plan\n\nsame\n\nlast', '# Plan\n\nsame\n\nlast', 0],
    ['a line each added at the end: both, mine first', base + '\n\nalice', base + '\n\nbob', base + '\n\nalice\n\nbob', 1],
  ];
  for (const [name, mine, theirs, merged, conflicts] of cases) {
    assert.deepEqual(mergeTexts(base, mine, theirs), { text: merged, conflicts }, name);
  }
  // Without a known base every differing line is both people's.
  const unknown = mergeTexts('', 'mine', 'theirs');
  assert.ok(unknown.text.includes('mine') && unknown.text.includes('theirs'));
});
