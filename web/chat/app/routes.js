// Following the address bar: the client follows routes the user enters and
// corrects a route that names something it could not open, so the address
// bar always names what is on screen.
import { selectChannel } from '../channels/channel.js';
import { currentRoute, isOwnRoute, replaceRoute, routeWrites } from '../core/address-bar.js';
import { findChannel, findIn } from '../core/lookups.js';
import { editMessage } from '../messages/edit.js';
import { openMessage } from '../messages/history.js';
import { state } from '../state.js';
import { closeThread, openThread } from '../threads/thread.js';
import { sameId } from '../util/ids.js';
import { openWorkspace, resetChannelView } from '../channels/workspace.js';

export function onHashChange() {
  if (isOwnRoute()) return;
  if (!state.currentUser) return;
  followRoute(currentRoute());
}

// The route being followed gives way once the client writes another (the
// user opened a thread or channel while it loaded) or a newer one is followed:
// what was opened since is what the address bar names.
let following = 0;

export async function followRoute(route) {
  const turn = ++following, writesAtStart = routeWrites();
  const givenWay = () => turn !== following || routeWrites() !== writesAtStart;
  let ws = route.workspaceId !== undefined ? findIn(state.workspaces, route.workspaceId) : null;
  if (!ws) ws = state.workspaces[0];
  if (!ws) return;
  if (!state.currentWorkspace || !sameId(state.currentWorkspace.id, ws.id)) {
    if (state.currentWorkspace) resetChannelView();
    // The route names the channel to open, so the workspace's first one is not.
    await openWorkspace(ws, { openFirst: route.channelId === undefined });
    if (givenWay()) return;
  }
  if (route.channelId !== undefined && findChannel(route.channelId) &&
      (!state.currentChannel || !sameId(state.currentChannel.id, route.channelId))) {
    await selectChannel(route.channelId, { keepRoute: true });
  } else if (!state.currentChannel && state.channels.length > 0) {
    await selectChannel(state.channels[0].id, { keepRoute: true });
  }
  if (givenWay()) return;
  if (route.action === 'thread') {
    if (!state.threadParent || !sameId(state.threadParent.id, route.messageId)) await openThread(route.messageId);
  } else if (state.threadParent) {
    closeThread({ keepRoute: true });
  }
  if (route.action === 'edit') editMessage(route.messageId);
  if (route.action === 'msg' && state.currentChannel) {
    await openMessage(state.currentChannel.id, route.messageId);
    if (givenWay()) return;
  }
  correctRoute(route);
}

// After following a route: if it named a workspace, channel or message that
// is not there, the address bar is made to name what is open instead. The
// correction replaces the history entry and starts no navigation.
function correctRoute(route) {
  const ws = state.currentWorkspace;
  if (!ws) return;
  const parts = [ws.id];
  const channel = state.currentChannel;
  if (channel) {
    parts.push(channel.id);
    if (state.threadParent) parts.push('thread', state.threadParent.id);
    else if ((route.action === 'msg' || route.action === 'edit') && findIn(state.messages, route.messageId)) {
      parts.push(route.action, route.messageId);
    }
  }
  replaceRoute(parts);
}
