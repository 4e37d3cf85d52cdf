// Typing notices: the user's own (sent over the WebSocket while typing in the
// main composer) and the typing line for other users of the open channel.
import { sendOnSocket, socketOpen } from '../live/socket.js';
import { isOpenChannel, state } from '../state.js';
import { $ } from '../ui/dom.js';
import { typingLine } from '../util/format.js';
import { sameId, toId } from '../util/ids.js';

const TYPING_SEND_IDLE_MS = 3000;
const TYPING_SHOW_MS = 5000;

// The user's running notice: the channel it was started in and the timer
// that ends it after a quiet spell. The stop always goes to that channel.
let own = null;
// Expiry timers of other users' notices, by user id.
const expiries = new Map();

// A key press in the main composer: one start per burst, a stop after quiet.
export function noteTyping() {
  const channel = state.currentChannel, me = state.currentUser;
  if (!channel || !me || !socketOpen()) return;
  if (own && !sameId(own.channelId, channel.id)) stopTyping();
  if (own) {
    clearTimeout(own.timer);
  } else {
    own = { channelId: channel.id, userId: me.id };
    sendOnSocket({ type: 'typing.start', channel_id: channel.id, user_id: me.id, user_name: me.name });
  }
  own.timer = setTimeout(stopTyping, TYPING_SEND_IDLE_MS);
}

// Ends the user's own notice at once (sending, leaving the channel).
export function stopTyping() {
  if (!own) return;
  const { channelId, userId, timer } = own;
  own = null;
  clearTimeout(timer);
  sendOnSocket({ type: 'typing.stop', channel_id: channelId, user_id: userId });
}

// A "typing.start" or "typing.stop" of another user.
export function onTyping(ev) {
  if (!isOpenChannel(ev.channel_id)) return;
  if (state.currentUser && sameId(ev.user_id, state.currentUser.id)) return;
  const uid = toId(ev.user_id);
  if (Number.isNaN(uid)) return;
  clearTimeout(expiries.get(uid));
  expiries.delete(uid);
  if (ev.type === 'typing.start') {
    state.typingUsers[uid] = typeof ev.user_name === 'string' && ev.user_name ? ev.user_name : 'Someone';
    expiries.set(uid, setTimeout(() => {
      expiries.delete(uid);
      delete state.typingUsers[uid];
      renderTypingLine();
    }, TYPING_SHOW_MS));
  } else {
    delete state.typingUsers[uid];
  }
  renderTypingLine();
}

export function clearTypingUsers() {
  expiries.forEach((timer) => clearTimeout(timer));
  expiries.clear();
  state.typingUsers = {};
  renderTypingLine();
}

// Forgets the user's own notice without sending anything (sign-out).
export function forgetTyping() {
  if (own) clearTimeout(own.timer);
  own = null;
  clearTypingUsers();
}

function renderTypingLine() {
  const el = $('typing-indicator');
  if (el) el.textContent = typingLine(Object.values(state.typingUsers));
}
