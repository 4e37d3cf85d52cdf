// Finding users, channels and messages in the store by id.
import { state } from '../state.js';
import { sameId } from '../util/ids.js';

export function findUser(id) {
  for (let i = 0; i < state.users.length; i++) if (sameId(state.users[i].id, id)) return state.users[i];
  return null;
}

export function userName(id) {
  const u = findUser(id);
  return u && u.name ? u.name : 'Unknown';
}

export function findChannel(id) {
  for (let i = 0; i < state.channels.length; i++) if (sameId(state.channels[i].id, id)) return state.channels[i];
  return null;
}

export function findIn(list, id) {
  for (let i = 0; i < list.length; i++) if (sameId(list[i].id, id)) return list[i];
  return null;
}

export function findMessage(id) {
  return findIn(state.messages, id) || findIn(state.threadReplies, id) ||
    (state.threadParent && sameId(state.threadParent.id, id) ? state.threadParent : null);
}

export function isDmKind(channel) { return channel && (channel.kind === 'dm' || channel.kind === 'group_dm'); }

export function dmPeerName(channel) {
  const peer = findUser(state.dmPeers[channel.id]);
  return peer && peer.name ? peer.name : channel.name;
}

// The name a conversation goes by: a direct message's other person, a
// group conversation's other people joined by ", ", else the channel's name.
export function conversationName(channel) {
  if (!channel) return '';
  if (channel.kind === 'dm') return dmPeerName(channel);
  if (channel.kind === 'group_dm' && Array.isArray(channel.members)) {
    const me = state.currentUser;
    const names = channel.members.filter((id) => !me || !sameId(id, me.id)).map((id) => {
      const user = findUser(id);
      return user && user.name ? user.name : 'User ' + id;
    });
    if (names.length > 0) return names.join(', ');
  }
  return channel.name || '';
}

export function isOwn(message) { return !!(state.currentUser && message && sameId(message.user_id, state.currentUser.id)); }
