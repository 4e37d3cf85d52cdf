// The open channel's people: the members list, the details panel (with
// member removal in private channels), adding people and leaving.
import { refreshMemberCount, selectChannel } from '../channels/channel.js';
import { conversationName, findUser, isDmKind } from '../core/lookups.js';
import { writeRoute } from '../core/address-bar.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { confirmAction } from '../ui/confirm.js';
import { $, logError } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';
import { availableUsers } from './candidates.js';
import { showSearchModal } from './search.js';
import { resetChannelView } from '../channels/workspace.js';
import { removeChannel } from '../data/channels.js';

const leaving = new Set();   // ids of channels the user is leaving right now

// Whether the user asked to leave this channel (its "channel.removed" event
// is then no news to them).
export function isLeaving(channelId) { return leaving.has(toId(channelId)); }

function message(err) { return err && err.message ? err.message : String(err); }

function memberName(member) {
  const user = findUser(member.user_id);
  return (user && user.name) || member.name || 'User ' + toId(member.user_id);
}

async function listMembers(channel) {
  const members = await rpc('channel.member.list', { channel_id: channel.id });
  return Array.isArray(members) ? members : [];
}

export async function showMembersPanel() {
  const channel = state.currentChannel;
  if (!channel) return;
  const overlay = openOverlay('members-modal',
    '<h2>Members of #' + escapeHtml(channel.name) + '</h2><div class="dialog-list" id="members-list"></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn primary" data-close>Close</button></div>',
    { label: 'Members of #' + channel.name });
  try {
    const members = await listMembers(channel);
    const count = $('member-count');
    if (count) count.textContent = String(members.length);
    overlay.querySelector('#members-list').innerHTML = members.length === 0
      ? '<div class="dialog-empty">No members yet</div>'
      : members.map((m) => '<div class="dialog-row">' + avatarHtml(memberName(m), 'avatar-sm', m.user_id) +
          '<div class="dialog-row-main">' + escapeHtml(memberName(m)) + '</div></div>').join('');
  } catch (err) {
    logError('channel.member.list failed:', err);
  }
}

export async function showChannelDetailsPanel() {
  const channel = state.currentChannel;
  if (!channel || !state.currentUser) return;
  let members = null;
  try {
    members = await listMembers(channel);
  } catch (err) {
    logError('channel.member.list failed:', err);
  }
  drawDetails(channel, members);
}

// The channel's files: a search by filters alone, newest first.
const FILES = 'Files in this channel';

function drawDetails(channel, members) {
  const me = state.currentUser;
  const dm = isDmKind(channel);
  const isMember = !!members && members.some((m) => { return sameId(m.user_id, me.id); });
  const canRemove = channel.is_private && !dm && isMember;
  const icon = dm ? 'bi-chat-dots' : channel.is_private ? 'bi-lock' : 'bi-hash';
  const title = isDmKind(channel) ? conversationName(channel) : channel.name;
  const n = members ? members.length : 0;
  const summary = channel.kind === 'group_dm' ? 'Group DM · ' + n + ' member(s)'
    : channel.kind === 'dm' ? 'Direct message'
      : (channel.is_private ? 'Private' : 'Public') + ' ' + (channel.kind || 'channel') + ' · ' + n + (n === 1 ? ' member' : ' members');
  const rows = (members || []).map((m) => {
    const name = memberName(m);
    const role = m.role || 'member';
    const own = sameId(m.user_id, me.id);
    return '<div class="dialog-row">' + avatarHtml(name, 'avatar-sm', m.user_id) +
      '<div class="dialog-row-main">' + escapeHtml(name) + '</div>' +
      '<span class="role-badge' + (role === 'admin' || role === 'owner' ? ' elevated' : '') + '">' + escapeHtml(role) + '</span>' +
      (canRemove && !own ? '<button type="button" class="icon-btn" data-remove-user="' + toId(m.user_id) + '"' +
        ' aria-label="Remove ' + escapeHtml(name) + '" title="Remove"><i class="bi bi-x-lg" aria-hidden="true"></i></button>' : '') +
      '</div>';
  }).join('');
  const overlay = openOverlay('channel-details-overlay',
    '<h2><i class="bi ' + icon + '" aria-hidden="true"></i> ' + escapeHtml(title) + '</h2>' +
    (dm ? '' : '<p class="dialog-row-sub">' + escapeHtml(channel.description || 'No description') + '</p>') +
    '<p class="details-summary">' + escapeHtml(summary) + '</p>' +
    (members ? '<h3>Members</h3><div class="dialog-list">' + rows + '</div>' : '') +
    (dm ? '' : '<button type="button" class="modal-btn" id="details-files"><i class="bi bi-paperclip" aria-hidden="true"></i> ' + FILES + '</button>') +
    '<div class="modal-actions">' +
    (isMember && !dm ? '<button type="button" class="modal-btn" id="details-add">Add people</button>' +
      '<button type="button" class="modal-btn" id="details-leave">Leave</button>' : '') +
    '<button type="button" class="modal-btn primary" data-close>Close</button></div>',
    { label: 'Channel details' });
  overlay.querySelector('.modal-dialog').classList.add('wide');
  const add = overlay.querySelector('#details-add');
  if (add) add.addEventListener('click', () => { closeOverlay(overlay); showAddPeopleModal(); });
  const files = overlay.querySelector('#details-files');
  if (files) files.addEventListener('click', () => { closeOverlay(overlay); showSearchModal('in:' + channel.name + ' has:file'); });
  const leave = overlay.querySelector('#details-leave');
  if (leave) leave.addEventListener('click', () => { leaveChannel(); });
  overlay.addEventListener('click', (e) => {
    const button = e.target.closest('[data-remove-user]');
    if (!button) return;
    const member = members.find((m) => { return sameId(m.user_id, button.getAttribute('data-remove-user')); });
    removeMember(channel, member);
  });
}

async function removeMember(channel, member) {
  const user = findUser(member.user_id);
  const name = (user && user.name) || member.name || 'this user';
  if (!(await confirmAction('Remove ' + name + ' from #' + channel.name + '?', { confirmLabel: 'Remove', danger: true }))) return;
  try {
    await rpc('channel.member.remove', { channel_id: channel.id, user_id: member.user_id, caller_id: state.currentUser.id });
    showToast('Removed');
    refreshMemberCount();
    await showChannelDetailsPanel();
  } catch (err) {
    showToast('Failed to remove: ' + message(err), 'error');
  }
}

export async function showAddPeopleModal() {
  const channel = state.currentChannel;
  if (!channel || !state.currentUser) return;
  const overlay = openOverlay('add-people-modal',
    '<h2>Add people to #' + escapeHtml(channel.name) + '</h2>' +
    '<input type="text" id="add-people-search" placeholder="Search people..." aria-label="Search people" autocomplete="off" autofocus>' +
    '<div class="dialog-list" id="add-people-list"><div class="dialog-empty">Loading...</div></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn primary" data-close>Done</button></div>',
    { label: 'Add people to #' + channel.name });
  overlay.querySelector('.modal-dialog').style.width = '460px';
  const list = overlay.querySelector('#add-people-list');
  const search = overlay.querySelector('#add-people-search');
  // Typing may start before the rows arrive: they are filtered when drawn too.
  function filterRows() {
    const query = search.value.trim().toLowerCase();
    list.querySelectorAll('.dialog-row[data-name]').forEach((row) => {
      row.hidden = !row.getAttribute('data-name').includes(query);
    });
  }
  search.addEventListener('input', filterRows);
  const [users, members] = await Promise.all([availableUsers(), listMembers(channel).catch(() => [])]);
  const people = users.filter((u) => {
    return u.id != null && !members.some((m) => { return sameId(m.user_id, u.id); });
  });
  if (people.length === 0) {
    list.innerHTML = '<div class="dialog-empty">Everyone in this workspace is already in this channel.</div>';
    return;
  }
  list.innerHTML = people.map((u) => {
    return '<div class="dialog-row" data-name="' + escapeHtml(String(u.name || '').toLowerCase()) + '">' +
      avatarHtml(u.name, 'avatar-sm', u.id) + '<div class="dialog-row-main">' + escapeHtml(u.name) + '</div>' +
      '<button type="button" class="modal-btn primary" data-add-user="' + toId(u.id) + '" aria-label="Add ' + escapeHtml(u.name) + '">Add</button></div>';
  }).join('');
  filterRows();
  list.addEventListener('click', (e) => {
    const button = e.target.closest('[data-add-user]');
    if (button && !button.disabled) addMember(channel, toId(button.getAttribute('data-add-user')), button);
  });
}

async function addMember(channel, userId, button) {
  button.disabled = true;
  button.textContent = 'Adding...';
  try {
    await rpc('channel.member.add', { channel_id: channel.id, user_id: userId, role: 'member', caller_id: state.currentUser.id });
    button.textContent = 'Added';
    showToast('Added to #' + channel.name);
    refreshMemberCount();
  } catch (err) {
    button.disabled = false;
    button.textContent = 'Add';
    showToast('Failed: ' + message(err), 'error');
  }
}

export async function leaveChannel() {
  const channel = state.currentChannel;
  const me = state.currentUser;
  if (!channel || !me) return;
  if (!(await confirmAction('Leave #' + channel.name + '?', { confirmLabel: 'Leave', danger: true }))) return;
  leaving.add(toId(channel.id));
  try {
    await rpc('channel.member.remove', { channel_id: channel.id, user_id: me.id, caller_id: me.id });
    const details = $('channel-details-overlay');
    if (details) closeOverlay(details);
    dropChannel(channel);
    showToast('Left #' + channel.name);
  } catch (err) {
    showToast('Failed to leave: ' + message(err), 'error');
  }
  leaving.delete(toId(channel.id));
}

// Forgets a channel the user has left. The open channel (the live
// "channel.removed" event may have closed it already) gives way to the first
// remaining one, or the welcome screen.
function dropChannel(channel) {
  removeChannel(channel.id);
  if (state.currentChannel && sameId(state.currentChannel.id, channel.id)) resetChannelView();
  if (!state.currentChannel) {
    if (state.channels.length > 0) selectChannel(state.channels[0].id);
    else if (state.currentWorkspace) writeRoute([state.currentWorkspace.id]);
  }
  renderChannelList();
}
