// The client's state store, published as `window.state`. Each module reads
// it freely; the transitions that touch several members at once are the
// mutators below, so they cannot be half-done. Timers and other private
// bookkeeping live in the modules that own them, not here.
function initialState() {
  return {
    currentUser: null,
    currentWorkspace: null,
    currentChannel: null,
    workspaces: [],
    channels: [],
    users: [],
    messages: [],
    threadParent: null,
    threadReplies: [],
    threadCounts: {},
    pendingAttachments: [],
    threadPendingAttachments: [],
    unreadCounts: {},
    typingUsers: {},
    canvases: [],
    ws: null,
    lastSeq: 0,
    presence: {},
    dmPeers: {},
    activeHuddles: {},
  };
}

export const state = initialState();

// A channel becomes the open one: its messages are not loaded yet.
export function setOpenChannel(channel) {
  state.currentChannel = channel;
  state.messages = [];
}

// No channel is open any more (workspace switch, removal, leaving).
export function clearOpenChannel() {
  state.currentChannel = null;
  state.messages = [];
  state.threadCounts = {};
}

// The thread panel shows `parent` (null: closed). Returns the pending thread
// attachments that the previous thread left, for the caller to discard.
export function setThread(parent) {
  const leftover = state.threadPendingAttachments;
  state.threadParent = parent;
  state.threadReplies = [];
  state.threadPendingAttachments = [];
  return leftover;
}

// Back to the state before sign-in (the page's markup stays).
export function resetState() {
  Object.assign(state, initialState());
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
