// The open workspace's channels and the peer of each direct message, the one
// place that changes them. Ids are numbers from here on.
//   channelList(), findChannelById(id), dmPeerOf(channelId), dmPeerMap()
//   setChannels(list, me)   the workspace's channels (their peers recorded)
//   addChannel(channel, me) a channel joined or made; false when listed
//   replaceChannel(channel) its newer copy; false when not listed
//   removeChannel(id)       with its peer
import { toId } from '../util/ids.js';

let channels = [];
let peers = {};

// The object itself is kept (the open channel may be the same object), its id made a number.
const channelIn = (c) => { c.id = toId(c.id); return c; };
const isDm = (c) => c.kind === 'dm' || c.kind === 'group_dm';

export const channelList = () => channels;
export const dmPeerMap = () => peers;
export const findChannelById = (id) => { const want = toId(id); return channels.find((c) => c.id === want) || null; };
export const dmPeerOf = (channelId) => peers[toId(channelId)];

// The first member of a direct message who is not `me`.
function recordPeer(channel, me) {
  if (!isDm(channel) || !Array.isArray(channel.members) || me == null) return;
  const peer = channel.members.map(toId).find((id) => id !== toId(me));
  if (peer !== undefined) peers = { ...peers, [channel.id]: peer };
}

export function setChannels(list, me) {
  channels = Array.isArray(list) ? list.filter((c) => c && c.id != null).map(channelIn) : [];
  peers = {};
  channels.forEach((c) => { recordPeer(c, me); });
}

export function addChannel(channel, me) {
  if (!channel || channel.id == null || findChannelById(channel.id)) return false;
  const added = channelIn(channel);
  channels = [...channels, added];
  recordPeer(added, me);
  return true;
}

// Sets the peer of a direct message opened before its members are known.
export function setDmPeer(channelId, peerId) {
  peers = { ...peers, [toId(channelId)]: toId(peerId) };
}

export function replaceChannel(channel) {
  if (!channel || channel.id == null) return false;
  const fresh = channelIn(channel);
  let found = false;
  channels = channels.map((c) => { if (c.id !== fresh.id) return c; found = true; return fresh; });
  return found;
}

export function removeChannel(id) {
  const gone = toId(id);
  channels = channels.filter((c) => c.id !== gone);
  const { [gone]: dropped, ...rest } = peers;
  peers = dropped === undefined ? peers : rest;
}

export function forgetChannels() {
  channels = [];
  peers = {};
}
