// Mention completion and the browser notification of a mention.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { matchMentions, matchUsers, mentionQuery, mentionsEveryone, moveHighlight } from './mentions.js';
import { mentionNotice } from './mention-notice.js';

test('the query is the text after an "@" that starts a word, up to the caret', () => {
  const table = [['@', { start: 0, query: '' }], ['hi @bo', { start: 3, query: 'bo' }], ['a\n@Al', { start: 2, query: 'Al' }],
    ['mail a@b', null], ['@bob and', null], ['no at', null], ['@a @b', { start: 3, query: 'b' }]];
  for (const [before, expected] of table) assert.deepEqual(mentionQuery(before), expected, before);
});

test('matching users by name or e-mail, ignoring case, at most six', () => {
  const users = ['alice', 'bob', 'carol', 'dave', 'erin', 'frank', 'grace'].map((name, i) => ({ id: i, name, email: `${name}@example.com` }));
  assert.deepEqual(matchUsers(users, 'AL').map((u) => u.name), ['alice']);
  assert.deepEqual(matchUsers(users, 'example').length, 6);
  assert.deepEqual(matchUsers([{ id: 1 }], 'x'), []);
});

test('completions: users, then groups, then the channel-wide words by their start, at most six', () => {
  const users = [{ id: 1, name: 'hera', email: 'h@example.com' }, { id: 2, name: 'bob', email: 'bob@example.com' }];
  const groups = [{ id: 7, name: 'design-team' }, { id: 8, name: 'ops' }];
  const names = (query) => matchMentions(users, groups, query).map((m) => `${m.kind}:${m.name}`);
  assert.deepEqual(names('he'), ['user:hera', 'broadcast:here']);
  assert.deepEqual(names('DES'), ['group:design-team']);
  assert.deepEqual(names('ch'), ['broadcast:channel']);
  assert.deepEqual(names('e'), ['user:hera', 'user:bob', 'group:design-team', 'broadcast:everyone']);
  assert.equal(matchMentions(users, groups, '').length, 6);
  assert.deepEqual(names('zz'), []);
});

test('a text mentions the whole channel only by the words themselves', () => {
  const table = [['@channel hi', true], ['hi @Here', true], ['ping @everyone!', true], ['(@here)', true],
    ['@channels', false], ['mail@here.example', false], ['@here-now', false], ['no mention', false], ['@@here', false]];
  for (const [text, expected] of table) assert.equal(mentionsEveryone(text), expected, text);
});

test('arrow keys move the highlight within the list and stop at its ends', () => {
  const table = [[0, 3, 1, 1], [2, 3, 1, 2], [0, 3, -1, 0], [1, 3, -1, 0], [0, 1, 1, 0]];
  for (const [index, count, step, expected] of table) assert.equal(moveHighlight(index, count, step), expected);
});

test('a mention notice names sender and channel and cuts the content at 200 characters', () => {
  assert.deepEqual(mentionNotice({ id: 5, sender_name: 'bob', channel_name: 'general', content: 'hi @alice' }),
    { title: 'bob in #general', body: 'hi @alice', tag: 'mention-5' });
  assert.deepEqual(mentionNotice({ content: 'x'.repeat(300) }, 'random', 1234),
    { title: 'Someone in #random', body: 'x'.repeat(200), tag: 'mention-1234' });
  assert.deepEqual(mentionNotice({ id: 1 }), { title: 'Someone', body: 'mentioned you', tag: 'mention-1' });
});
