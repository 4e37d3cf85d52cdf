// The ownership lint catches each way of changing a piece of chat data
// outside its owner, and lets reads and the owners' functions through.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Linter } from 'eslint';
import { dataOwnerRules } from './data-owners.mjs';

const linter = new Linter({ configType: 'flat' });
const flagged = (code) => linter.verify(code, [{ languageOptions: { ecmaVersion: 2022, sourceType: 'module' }, rules: dataOwnerRules }])
  .filter((m) => m.ruleId === 'no-restricted-syntax').length;

test('writes to owned data outside its owner are flagged, reads are not', () => {
  const writes = [
    'state.messages = [];',
    'state.threadReplies.push(m);',
    'state.messages.splice(0, 1);',
    'state.unreadCounts[5] = 2;',
    'state.unreadCounts[5] += 1;',
    'state.threadCounts[5]++;',
    'delete state.unreadCounts[5];',
    'state.lastSeq = 0;',
    'state.threadParent = m;',
    'state.channels.push(c);',
    'delete state.dmPeers[3];',
    'state.users.push(u);',
    'state.presence[3] = p;',
  ];
  for (const code of writes) assert.equal(flagged(code), 1, code);
  const reads = [
    'const n = state.unreadCounts[5] || 0;',
    'const last = state.messages[state.messages.length - 1];',
    'state.messages.forEach((m) => m.id);',
    'state.currentChannel = c;',
    'state.workspaces.push(w);',
    'addToFeed(m); markChannelRead(5);',
  ];
  for (const code of reads) assert.equal(flagged(code), 0, code);
});
