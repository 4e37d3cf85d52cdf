// Channels with their direct-message peers, and users with their presence,
// as the answers and live events bring them: ids given as text are the same
// ids, a channel added twice is listed once, and a removed one takes its peer.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { addChannel, channelList, dmPeerOf, findChannelById, removeChannel, replaceChannel, setChannels, setDmPeer } from './channels.js';
import { addUser, findUserById, markLocal, presenceOf, setPresence, setUsers, userList } from './users.js';

test('channels: peers recorded, each channel once, replaced and removed by id', () => {
  const general = { id: '1', kind: 'channel', name: 'general' };
  setChannels([general, { id: 2, kind: 'dm', members: ['7', '9'] }, { id: 3, kind: 'group_dm', members: [7, 8, 9] }, null], 7);
  assert.deepEqual(channelList().map((c) => c.id), [1, 2, 3]);
  assert.equal(findChannelById('1'), general, 'the object itself, its id a number');
  assert.deepEqual([dmPeerOf(2), dmPeerOf('3'), dmPeerOf(1)], [9, 8, undefined]);
  assert.equal(addChannel({ id: '2', kind: 'dm', members: [7, 9] }, 7), false);
  assert.equal(addChannel({ id: 4, kind: 'dm', members: [7] }, 7), true);
  setDmPeer(4, '12');
  assert.equal(dmPeerOf(4), 12);
  assert.equal(replaceChannel({ id: '1', kind: 'channel', name: 'renamed' }), true);
  assert.equal(findChannelById(1).name, 'renamed');
  assert.equal(replaceChannel({ id: 99 }), false);
  removeChannel('2');
  assert.deepEqual([channelList().map((c) => c.id), dmPeerOf(2)], [[1, 3, 4], undefined]);
});

test('users: presence recorded on the known user, federated users claimed once', () => {
  setUsers([{ id: '5', name: 'ann' }, { id: 6, name: 'ben', status: 'offline' }]);
  assert.equal(setPresence('6', 'online', 'now'), true);
  assert.equal(findUserById(6).status, 'online');
  assert.deepEqual(presenceOf(6), { status: 'online', last_seen: 'now' });
  assert.equal(setPresence(6, '', 'now'), false, 'a status is needed');
  assert.equal(markLocal(5), true);
  assert.equal(findUserById('5').local, true);
  assert.equal(markLocal(40), false);
  addUser({ id: '40', name: 'far' });
  addUser({ id: 40, name: 'far, again' });
  assert.deepEqual(userList().map((u) => [u.id, u.name]), [[5, 'ann'], [6, 'ben'], [40, 'far, again']]);
});
