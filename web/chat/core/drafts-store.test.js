import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DRAFT_MAX_AGE_MS, pruneDrafts } from './drafts-store.js';

test('drafts older than 30 days, and entries that are not drafts, are pruned', () => {
  const now = 1_800_000_000_000;
  const stored = {
    c1: { text: 'fresh', at: now - 1000 },
    t2: { text: 'a day short of the limit', at: now - DRAFT_MAX_AGE_MS + 86400000 },
    c3: { text: 'exactly 30 days old', at: now - DRAFT_MAX_AGE_MS },
    c4: { text: 'older', at: now - DRAFT_MAX_AGE_MS - 1 },
    c5: { text: 'no time' },
    c6: { at: now },
    c7: null,
  };
  assert.deepEqual(Object.keys(pruneDrafts(stored, now)), ['c1', 't2']);
  assert.deepEqual(pruneDrafts(null, now), {});
});
