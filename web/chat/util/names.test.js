import { test } from 'node:test';
import assert from 'node:assert/strict';
import { channelNameError, channelSlug, workspaceNameError } from './names.js';

const LOWER = 'Lowercase letters, digits, "-" and "_" only. Must start with a letter or digit.';

test('channel names: the lower-case rule, blank and length', () => {
  for (const [value, expected] of [
    ['general', ''], ['a_b-9', ''], ['9lives', ''], ['  general  ', ''],
    ['General', LOWER], ['-general', LOWER], ['_x', LOWER], ['two words', LOWER],
    ['', 'Channel name is required.'], ['   ', 'Channel name is required.'],
    ['a'.repeat(80), ''], ['a'.repeat(81), 'Max 80 characters.'],
  ]) assert.equal(channelNameError(value), expected, JSON.stringify(value));
});

test('workspace names: required, at most 80 characters after trimming', () => {
  assert.equal(workspaceNameError("alice's Workspace"), '');
  assert.equal(workspaceNameError(' '), 'Workspace name is required.');
  assert.equal(workspaceNameError('x'.repeat(81)), 'Max 80 characters.');
  assert.equal(workspaceNameError(' ' + 'x'.repeat(80) + ' '), '');
});

test('typed channel names become slugs', () => {
  assert.equal(channelSlug('Project  Updates'), 'project-updates');
  assert.equal(channelSlug(' Team\tChat \n'), 'team-chat');
});
