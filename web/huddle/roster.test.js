import assert from 'node:assert/strict';
import { test } from 'node:test';
import { emptyRoster, participantsOf, withMediaParticipant, withMuted, withRoom, withSpeaking, without } from './roster.js';
import { mediaServerUrl } from './server-url.js';

const room = (...people) => ({ participants: people.map(([user_id, user_name]) => ({ user_id, user_name })) });

test('the backend decides who is in; flags from the media server survive its updates', () => {
  let r = withRoom(emptyRoster(), room([1, 'alice'], [2, 'bob']));
  r = withMuted(r, 2, true);
  r = withSpeaking(r, 1, true);
  r = withRoom(r, room([1, 'alice'], [2, 'bob'], [3, 'carol']));
  assert.deepEqual(participantsOf(r), [
    { user_id: 1, user_name: 'alice', speaking: true, muted: false },
    { user_id: 2, user_name: 'bob', speaking: false, muted: true },
    { user_id: 3, user_name: 'carol', speaking: false, muted: false },
  ]);
  assert.deepEqual(participantsOf(withRoom(r, room([3, 'carol']))).map((p) => p.user_id), [3]);
});

test('someone the media server reports first shows at once, named by its display', () => {
  let r = withRoom(emptyRoster(), room([1, 'alice']));
  r = withMediaParticipant(r, { id: 4, display: 'dave', muted: true });
  assert.deepEqual(participantsOf(r)[1], { user_id: 4, user_name: 'dave', speaking: false, muted: true });
  // The backend's name wins over a display name the browser chose.
  r = withMediaParticipant(withRoom(r, room([1, 'alice'], [4, 'Dave D.'])), { id: 4, display: 'fake', muted: false });
  assert.equal(r.get(4).user_name, 'Dave D.');
  assert.equal(r.get(4).muted, false);
});

test('a muted participant never reads as speaking, and leaving removes them', () => {
  const cases = [
    ['talking while muted', (r) => withSpeaking(withMuted(r, 1, true), 1, true), { speaking: false, muted: true }],
    ['muting stops speaking', (r) => withMuted(withSpeaking(r, 1, true), 1, true), { speaking: false, muted: true }],
    ['unmuted and talking', (r) => withSpeaking(withMuted(withMuted(r, 1, true), 1, false), 1, true), { speaking: true, muted: false }],
    ['media report of a muted talker', (r) => withMediaParticipant(r, { id: 1, muted: true, talking: true }), { speaking: false, muted: true }],
  ];
  for (const [name, step, flags] of cases) {
    const r = step(withRoom(emptyRoster(), room([1, 'alice'])));
    assert.deepEqual({ speaking: r.get(1).speaking, muted: r.get(1).muted }, flags, name);
  }
  const r = withRoom(emptyRoster(), room([1, 'alice'], [2, 'bob']));
  assert.deepEqual(participantsOf(without(r, '1')).map((p) => p.user_id), [2]);
  assert.equal(without(r, 9), r, 'an unknown id changes nothing');
  assert.equal(withSpeaking(r, 9, true), r);
});

test('media server addresses: paths ride the page\'s host and scheme, full addresses stay', () => {
  const cases = [
    ['/vorn_assistance/janus', { protocol: 'http:', host: '127.0.0.1:8080' }, 'ws://127.0.0.1:8080/vorn_assistance/janus'],
    ['/vorn_assistance/janus', { protocol: 'https:', host: 'chat.example' }, 'wss://chat.example/vorn_assistance/janus'],
    ['wss://media.example/janus', { protocol: 'http:', host: 'x' }, 'wss://media.example/janus'],
  ];
  for (const [server, location, expected] of cases) assert.equal(mediaServerUrl(server, location), expected);
  assert.throws(() => mediaServerUrl('janus', { protocol: 'http:', host: 'x' }), /unusable/);
  assert.throws(() => mediaServerUrl('javascript:alert(1)', { protocol: 'http:', host: 'x' }), /unusable/);
});
