// Pure rules of the documents, groups and API documentation tabs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { groupMethods, openRpcUrl, schemaType } from './api-schema.js';
import { excerptOf } from './excerpt.js';
import { groupMatches, rightsToSave, workspaceNames } from './group-rules.js';

test('a document opens on its first 8 lines when it has more lines or more than 600 characters', () => {
  const lines = (n, text = 'x') => Array.from({ length: n }, (_, i) => `${text}${i + 1}`).join('\n');
  const cases = [
    ['9 short lines', lines(9), lines(8)],
    ['8 lines', lines(8), null],
    ['exactly 600 characters', 'a'.repeat(600), null],
    ['601 characters on one line', 'a'.repeat(601), 'a'.repeat(601)],
    ['8 lines of 600 characters in all', `${'c'.repeat(586)}\n1\n2\n3\n4\n5\n6\n7`, null],
    ['empty', '', null],
    ['missing', undefined, null],
  ];
  for (const [name, text, expected] of cases) assert.equal(excerptOf(text), expected, name);
});

test('groups match on name or description ignoring case; workspaces show names, ids when unknown', () => {
  const group = { name: 'Ops Team', description: 'On-call rota' };
  for (const [search, expected] of [['', true], ['ops', true], ['ROTA', true], ['  team ', true], ['dev', false]]) {
    assert.equal(groupMatches(group, search), expected, search);
  }
  assert.equal(groupMatches({ name: 'x', description: null }, 'y'), false);
  const workspaces = [{ id: 1, name: 'Demo' }, { id: 2, name: 'Lab' }];
  assert.equal(workspaceNames([], workspaces), '');
  assert.equal(workspaceNames(undefined, workspaces), '');
  assert.equal(workspaceNames([2, 1, 9], workspaces), 'Lab, Demo, 9');
});

test('rights are saved in their fixed order, scoped ones with their workspaces', () => {
  const scopes = { channel_manage: [3, 4], workspace_admin: [] };
  assert.deepEqual(rightsToSave(['group_manage', 'channel_manage', 'admin'], (r) => scopes[r]), [
    { right: 'admin', workspace_ids: [] },
    { right: 'channel_manage', workspace_ids: [3, 4] },
    { right: 'group_manage', workspace_ids: [] },
  ]);
  assert.deepEqual(rightsToSave([], () => [1]), []);
});

test('the API description: its static path, families sorted by name, parameter types', () => {
  assert.equal(openRpcUrl('/svc/rpc/rpc'), '/svc/rpc/openrpc.json');
  assert.equal(openRpcUrl('/rpc'), '/openrpc.json');
  assert.equal(openRpcUrl('/api'), '/api/openrpc.json');
  const grouped = groupMethods([{ name: 'user.get' }, { name: 'channel.list' }, { name: 'ping' }, { name: 'user.list' }]);
  assert.deepEqual(grouped.map(([family, list]) => [family, list.map((m) => m.name)]), [
    ['channel', ['channel.list']], ['other', ['ping']], ['user', ['user.get', 'user.list']],
  ]);
  for (const [schema, expected] of [
    [undefined, '?'], [{}, 'object'], [{ type: 'integer' }, 'integer'],
    [{ type: 'string', enum: ['user', 'group'] }, 'string (user, group)'], [{ type: ['integer', 'string'] }, 'integer | string'],
  ]) assert.equal(schemaType(schema), expected, JSON.stringify(schema));
});
