// The client's state store, published as `window.state`. Each module reads
// it freely; the transitions that touch several members at once are the
// mutators below, so they cannot be half-done. Timers and other private
// bookkeeping live in the modules that own them, not here. The members kept
// by a data module (web/chat/data/) are read-only views of it here.
import * as messages from './data/messages.js';
import { liveCursor, resetLiveCursor } from './data/live-cursor.js';
import * as unread from './data/unread.js';
import { canvasList, setCanvases } from './data/canvases.js';
import { channelList, dmPeerMap, forgetChannels } from './data/channels.js';
import { forgetUsers, presenceMap, userList } from './data/users.js';

function initialState() {
  return {
    currentUser: null,
    currentWorkspace: null,
    currentChannel: null,
    workspaces: [],
    pendingAttachments: [],
    threadPendingAttachments: [],
    typingUsers: {},
    ws: null,
    activeHuddles: {},
  };
}

export const state = initialState();

function view(name, get, set) {
  Object.defineProperty(state, name, { get, set, enumerable: true, configurable: false });
}
// A page script that sets the feed (a host, a benchmark filling the list)
// still can: the list goes to its owner, as a loaded page of the open channel.
view('messages', messages.feedMessages, (list) => { messages.setFeed(messages.feedChannelId(), list); });
view('threadParent', messages.threadParent);
view('threadReplies', messages.threadReplies);
view('lastSeq', liveCursor);
view('canvases', canvasList);
view('channels', channelList);
view('dmPeers', dmPeerMap);
view('users', userList);
view('presence', presenceMap);
view('unreadCounts', () => Object.fromEntries(unread.unreadChannels().map((id) => [id, unread.unreadCount(id)])));
// The feed's reply counts as an object, for readers of the published state.
view('threadCounts', () => {
  const out = {};
  messages.feedMessages().forEach((m) => {
    const n = messages.replyCount(m.id);
    if (n > 0) out[m.id] = n;
  });
  return out;
});

// A channel becomes the open one: its messages are not loaded yet.
export function setOpenChannel(channel) {
  state.currentChannel = channel;
  messages.resetFeed(channel ? channel.id : null);
}

// No channel is open any more (workspace switch, removal, leaving).
export function clearOpenChannel() {
  state.currentChannel = null;
  messages.resetFeed(null);
}

// The thread panel shows `parent` (null: closed). Returns the pending thread
// attachments that the previous thread left, for the caller to discard.
export function setThread(parent) {
  const leftover = state.threadPendingAttachments;
  messages.setThreadParent(parent);
  state.threadPendingAttachments = [];
  return leftover;
}

// Back to the state before sign-in (the page's markup stays).
export function resetState() {
  Object.assign(state, initialState());
  messages.resetFeed(null);
  messages.setThreadParent(null);
  resetLiveCursor();
  unread.forgetUnread();
  setCanvases([]);
  forgetChannels();
  forgetUsers();
  delete state.wsHasConnectedBefore;
}

// Whether `channel` (an object or id) is the open channel. Channels are
// compared by id: a live update replaces the object of the open channel.
export function isOpenChannel(channelOrId) {
  const open = state.currentChannel;
  if (!open || channelOrId == null) return false;
  const id = typeof channelOrId === 'object' ? channelOrId.id : channelOrId;
  return Number(open.id) === Number(id);
}
