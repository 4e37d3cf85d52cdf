// Start-up and sign-in: the router's identity when the backend knows it,
// else (development mode) the stored choice, the only user or the picker.
import { showFirstRunSetup } from '../dialogs/first-run.js';
import { closeWebSocket, connectWebSocket } from '../live/socket.js';
import { findUser } from '../core/lookups.js';
import { messageListEl } from '../messages/elements.js';
import { askForChannelEarly, renderMessages } from '../messages/list.js';
import { askNotificationPermission, startNotificationPoll, stopNotificationPoll } from '../notifications/notifications.js';
import { currentRoute } from '../core/address-bar.js';
import { followRoute } from './routes.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { renderThread } from '../threads/thread.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, logError } from '../ui/dom.js';
import { closeOverlay, trapFocus } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { toId } from '../util/ids.js';
import { askForChannelsEarly, openWorkspace } from '../channels/workspace.js';
import { isOnline } from '../core/connectivity.js';
import { showPresence } from './offline-banner.js';
import { startUnsent, stopUnsent } from './unsent.js';
import { setUsers } from '../data/users.js';

const USER_KEY = 'vorn-collab-user-id';

// The user this browser signed in as last, null for none.
function storedUserId() {
  try { return window.localStorage.getItem(USER_KEY); } catch { return null; /* storage unavailable: none stored */ }
}

// Whether the router named the user (no switching users then).
let signedInByRouter = false;

// The whole user list, which may arrive after the signed-in user's page is
// drawn: whatever was drawn before it showed "Unknown" for other users.
async function takeUserList(usersCall) {
  try {
    const users = await usersCall;
    if (Array.isArray(users) && users.length > 1) {
      setUsers(users);
      renderChannelList();
      if (state.currentChannel && messageListEl()) renderMessages();
      if (state.threadParent) renderThread();
    }
  } catch (err) {
    logError('user.list failed:', err);
  }
}

export async function startUp() {
  // The calls do not depend on each other: they go out together, with the
  // page of the channel the address names and the channels of its workspace
  // (as the user signed in last time), and each result is used (and its
  // failure reported) below. user.me, which everything waits for, goes first.
  const route = currentRoute();
  const meCall = rpc('user.me');
  meCall.catch(() => { /* reported below */ });
  if (route.channelId !== undefined) askForChannelEarly(route.channelId);
  const lastUser = storedUserId();
  if (route.workspaceId !== undefined && lastUser !== null) askForChannelsEarly(route.workspaceId, lastUser);
  const workspacesCall = rpc('workspace.list');
  const usersCall = rpc('user.list');
  workspacesCall.catch(() => { /* reported where it is used */ });
  usersCall.catch(() => { /* reported where it is used */ });
  try {
    const me = await meCall;
    if (me && me.authenticated && me.user) {
      signedInByRouter = true;
      setUsers([me.user]);
      const workspaces = await workspacesCall;
      state.workspaces = Array.isArray(workspaces) ? workspaces : [];
      takeUserList(usersCall);
      await pickUser(me.user);
      return;
    }
    const [workspaces, users] = await Promise.all([workspacesCall, usersCall]);
    state.workspaces = Array.isArray(workspaces) ? workspaces : [];
    setUsers(users);
    if (state.users.length === 0) { showNoUsers(); return; }
    const stored = storedUserId();
    const known = stored !== null ? findUser(stored) : null;
    if (known) await pickUser(known);
    else if (state.users.length === 1) await pickUser(state.users[0]);
    else showUserPicker();
  } catch (err) {
    showCannotConnect(err);
  }
}

function showWelcomeNotice(html) {
  const welcome = $('welcome-screen');
  if (!welcome) return;
  welcome.hidden = false;
  welcome.innerHTML = html;
  const retry = welcome.querySelector('[data-action="reload"]');
  if (retry) retry.addEventListener('click', () => { window.location.reload(); });
}

function showCannotConnect(err) {
  showWelcomeNotice(
    '<i class="bi bi-exclamation-triangle-fill welcome-warning" aria-hidden="true"></i>' +
    '<h2>Cannot connect</h2>' +
    '<p>Make sure vorn_assistance_server is running.</p>' +
    '<p class="welcome-error">' + escapeHtml(err && err.message ? err.message : err) + '</p>' +
    '<button type="button" class="modal-btn primary" data-action="reload">Retry</button>');
}

function showNoUsers() {
  showWelcomeNotice(
    '<i class="bi bi-people" aria-hidden="true"></i>' +
    '<h2>No users yet</h2>' +
    '<p>The database is empty. For a quick dev setup, restart the server with the seed fixture flag:</p>' +
    '<pre class="welcome-hint">vorn_assistance_server --seed</pre>' +
    '<p>or create a user from the browser console:</p>' +
    '<pre class="welcome-hint">rpc(\'user.create\', { name: \'alice\', email: \'alice@example.com\' })</pre>' +
    '<button type="button" class="modal-btn primary" data-action="reload">Retry</button>');
}

function showUserPicker() {
  const picker = $('user-picker');
  const list = $('user-picker-list');
  if (!picker || !list) return;
  list.innerHTML = state.users.map((u) => {
    return '<button type="button" class="user-picker-row" data-action="pick-user" data-user-id="' + toId(u.id) + '">' +
      avatarHtml(u.name) +
      '<span class="user-picker-info"><span class="user-picker-name">' + escapeHtml(u.name) + '</span><br>' +
      '<span class="user-picker-email">' + escapeHtml(u.email || '') + '</span></span></button>';
  }).join('');
  picker.hidden = false;
  trapFocus(picker, null, { dismissable: false });
}

export async function pickUser(user) {
  if (typeof user === 'number' || typeof user === 'string') user = findUser(user);
  if (!user) return;
  state.currentUser = user;
  try { window.localStorage.setItem(USER_KEY, String(user.id)); } catch (e) { /* ignore */ }
  const picker = $('user-picker');
  if (picker && !picker.hidden) closeOverlay(picker);
  const strip = $('sidebar-user');
  if (strip) {
    strip.innerHTML = avatarHtml(user.name, 'avatar-sm', user.id) +
      '<div class="sidebar-user-info"><div class="sidebar-user-name">' + escapeHtml(user.name) + '</div>' +
      '<div class="sidebar-user-status">Online</div></div>';
    showPresence(isOnline());
  }
  connectWebSocket();
  startUnsent();
  startNotificationPoll();
  askNotificationPermission();
  if (state.workspaces.length === 0) {
    showFirstRunSetup({ switchUser: !signedInByRouter && state.users.length > 1 ? switchUser : null });
    return;
  }
  const route = currentRoute();
  await (route.workspaceId !== undefined ? followRoute(route) : openWorkspace(state.workspaces[0]));
  showToast('Signed in as ' + user.name);
}

// Development mode: back to the identity picker, signed out locally.
function switchUser() {
  try { window.localStorage.removeItem(USER_KEY); } catch (e) { /* ignore */ }
  stopUnsent();
  closeWebSocket();
  stopNotificationPoll();
  state.currentUser = null;
  showUserPicker();
}
