// Opening a workspace: its channels, direct-message peers, unread counts and canvases.
import { loadCanvases } from '../canvases/canvases.js';
import { selectChannel } from './channel.js';
import { stopTyping } from '../composer/typing.js';
import { findIn } from '../core/lookups.js';
import { messageListEl } from '../messages/elements.js';
import { writeRoute } from '../core/address-bar.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { closeWorkspaceSwitcher } from '../sidebar/workspace-switcher.js';
import { clearOpenChannel, state } from '../state.js';
import { closeThread } from '../threads/thread.js';
import { $, logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { updateUnreadCounts } from '../sidebar/unread.js';
import { sameId, toId } from '../util/ids.js';
import { setChannels } from '../data/channels.js';

const channelList = (workspaceId, userId) => rpc('channel.list', { workspace_id: workspaceId, member_of: userId });

// The channels of the workspace the address names, asked for at start-up as
// the user this browser signed in last, beside user.me instead of after it.
// Taken by the first opening of that workspace as that same user; a
// different user or workspace, a failed or stale answer, asks again.
let early = null;
const EARLY_LIST_MAX_AGE_MS = 10000;

export function askForChannelsEarly(workspaceId, userId) {
  const workspace = toId(workspaceId);
  const user = toId(userId);
  if (Number.isNaN(workspace) || Number.isNaN(user)) return;
  const list = channelList(workspace, user);
  list.catch(() => { /* asked again when taken */ });
  early = { workspace, user, list, at: performance.now() };
}

function takeChannelList(workspace, me) {
  const taken = early;
  early = null;
  if (!taken || !sameId(taken.workspace, workspace.id) || !sameId(taken.user, me.id) ||
      performance.now() - taken.at > EARLY_LIST_MAX_AGE_MS) {
    return channelList(workspace.id, me.id);
  }
  return taken.list.catch(() => channelList(workspace.id, me.id));
}

// The user's channels in the workspace; a workspace without any gets its "general".
async function channelsOf(workspace, me) {
  const channels = await takeChannelList(workspace, me);
  if (Array.isArray(channels) && channels.length > 0) return channels;
  const general = await rpc('channel.create', {
    workspace_id: workspace.id, name: 'general', description: 'General discussion',
    kind: 'channel', created_by: me.id,
  });
  return general ? [general] : [];
}

export async function openWorkspace(workspace, options) {
  if (!workspace) return;
  const openFirst = !options || options.openFirst !== false;
  state.currentWorkspace = workspace;
  const name = $('ws-name');
  if (name) name.textContent = workspace.name || 'Workspace';
  const me = state.currentUser;
  try {
    const channels = await channelsOf(workspace, me);
    if (state.currentWorkspace !== workspace) return;
    setChannels(channels, me && me.id);
    renderChannelList();
    updateUnreadCounts();
    loadCanvases();
    if (openFirst && !state.currentChannel && channels.length > 0) await selectChannel(channels[0].id);
  } catch (err) {
    logError('Opening the workspace failed:', err);
    showToast('Failed to load channels', 'error');
  }
}

export function pickWorkspace(id) {
  const ws = findIn(state.workspaces, id);
  closeWorkspaceSwitcher();
  if (!ws) return;
  if (state.currentWorkspace && sameId(state.currentWorkspace.id, ws.id)) {
    writeRoute([ws.id, ...(state.currentChannel ? [state.currentChannel.id] : [])]);
    return;
  }
  resetChannelView();
  writeRoute([ws.id]);
  return openWorkspace(ws);
}

// Leaves the open channel (and its thread) without writing a route: the
// caller writes the route of what it opens next.
export function resetChannelView() {
  if (state.threadParent) closeThread({ keepRoute: true });
  stopTyping();
  clearOpenChannel();
  const view = $('channel-view');
  if (view) view.hidden = true;
  const welcome = $('welcome-screen');
  if (welcome) welcome.hidden = false;
  const list = messageListEl();
  if (list) list.remove();
}
