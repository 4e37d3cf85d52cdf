import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  backendText, completeWith, completionFor, dayStartTime, filterParams, hasFilters, matchesSearch, needsBrowserFilter,
  parseSearch, removeChip,
} from './search-query.js';

test('operators, phrases and plain words', () => {
  for (const [text, expected] of [
    ['deploy now', { words: ['deploy', 'now'], chips: [] }],
    ['from:@Bob in:#ops deploy', { words: ['deploy'], from: ['bob'], in: ['ops'], chips: ['from:Bob', 'in:ops'] }],
    ['"release notes" has:file', { words: [], phrases: ['release notes'], hasFile: true, chips: ['phrase:release notes', 'has:file'] }],
    ['has:link is:pinned x', { words: ['x'], hasLink: true, isPinned: true, chips: ['has:link', 'is:pinned'] }],
    ['before:2026-01-31 after:2025-12-01', { words: [], before: '2026-01-31', after: '2025-12-01', chips: ['before:2026-01-31', 'after:2025-12-01'] }],
    ['date:2026-03-01', { words: [], date: '2026-03-01', chips: ['date:2026-03-01'] }],
    ['date:2026-02-30', { words: ['date:2026-02-30'], date: null, chips: [] }],
    // Unknown operators and values stay plain text.
    ['to:bob has:image is:open before:yesterday before:2026-02-30 http://x', {
      words: ['to:bob', 'has:image', 'is:open', 'before:yesterday', 'before:2026-02-30', 'http://x'], chips: [],
    }],
    ['"unclosed phrase', { words: ['"unclosed', 'phrase'], chips: [] }],
    ['"" empty', { words: ['empty'], chips: [] }],
  ]) {
    const q = parseSearch(text);
    const got = { words: q.words, chips: q.chips.map((c) => c.key + ':' + c.value) };
    for (const key of ['phrases', 'from', 'in', 'before', 'after', 'date', 'hasFile', 'hasLink', 'isPinned']) {
      if (key in expected) got[key] = q[key];
    }
    assert.deepEqual(got, expected, text);
  }
});

test('what the backend searches and what is filtered here', () => {
  assert.equal(backendText(parseSearch('from:bob "big deploy" today')), 'today big deploy');
  assert.equal(needsBrowserFilter(parseSearch('in:ops deploy')), false);
  assert.equal(needsBrowserFilter(parseSearch('in:ops in:dev deploy')), true);
  assert.equal(needsBrowserFilter(parseSearch('deploy has:link')), true);
});

test('operators become the backend filters; an unknown name matches nothing', () => {
  const ids = { user: (n) => ({ bob: 2, alice: 1 })[n], channel: (n) => ({ ops: 7 })[n] };
  const local = (y, m, d) => new Date(y, m - 1, d).toISOString();
  for (const [text, expected, filters] of [
    ['deploy', {}, false],
    ['from:bob from:@alice in:#ops x', { from_user_ids: [2, 1], channel_ids: [7] }, true],
    ['has:file has:link is:pinned', { has_file: true, has_link: true, is_pinned: true }, true],
    // before: the start of that local day; after: the start of the next one.
    ['before:2026-03-01 after:2026-02-28', { created_before: local(2026, 3, 1), created_from: local(2026, 3, 1) }, true],
    ['after:2026-12-31', { created_from: local(2027, 1, 1) }, true],
    ['from:nobody', null, true],
    ['from:bob from:nobody', { from_user_ids: [2] }, true],
    ['in:nowhere has:file', null, true],
  ]) {
    const q = parseSearch(text);
    assert.deepEqual(filterParams(q, ids), expected, text);
    assert.equal(hasFilters(q), filters, text);
  }
  assert.equal(dayStartTime('2026-07-04'), local(2026, 7, 4));
  assert.equal(dayStartTime('2026-02-30'), null);
});

test('the browser-side filter', () => {
  const names = { user: (id) => ({ 1: 'alice', 2: 'Bob' })[id], channel: (id) => ({ 5: 'ops', 6: 'dev' })[id] };
  const m = (extra) => ({ id: 1, user_id: 2, channel_id: 5, content: 'The big deploy', created_at: '2026-01-15T12:00:00Z', ...extra });
  for (const [text, message, expected] of [
    ['from:bob', m(), true], ['from:alice', m(), false], ['from:alice from:bob', m(), true],
    ['in:ops', m(), true], ['in:dev', m(), false],
    ['before:2026-01-20', m(), true], ['before:2026-01-10', m(), false],
    ['after:2026-01-10', m(), true], ['after:2026-01-20', m(), false],
    ['has:file', m(), false], ['has:file', m({ attachments: [{ id: 3 }] }), true],
    ['has:link', m(), false], ['has:link', m({ content: 'see https://example.org/x' }), true],
    ['is:pinned', m(), false], ['is:pinned', m({ pinned: true }), true],
    ['"big deploy"', m(), true], ['"deploy big"', m(), false],
  ]) {
    assert.equal(matchesSearch(message, parseSearch(text), names), expected, text);
  }
});

test('removing a chip and completing a name', () => {
  const text = 'deploy from:bob "big one" x';
  const q = parseSearch(text);
  assert.equal(removeChip(text, q.chips[0]), 'deploy "big one" x');
  assert.equal(removeChip(text, q.chips[1]), 'deploy from:bob x');
  assert.deepEqual(completionFor('deploy from:b', ['alice', 'bob', 'bella']), { key: 'from', names: ['bob', 'bella'] });
  assert.deepEqual(completionFor('in:#o', ['ops', 'dev']), { key: 'in', names: ['ops'] });
  assert.equal(completionFor('from:bob', ['bob']), null);
  assert.equal(completionFor('deploy', ['bob']), null);
  assert.equal(completeWith('deploy from:b', 'bob'), 'deploy from:bob ');
});
