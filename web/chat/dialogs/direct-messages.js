// New direct message: people are picked into the "To" field as chips (a
// search with keyboard navigation; federated directory users are claimed,
// made local, as they are picked), then "Start" opens the conversation: with
// one person their direct message, with several one conversation for all.
import { selectChannel } from '../channels/channel.js';
import { findUser } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, logError } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';
import { availableUsers } from './candidates.js';
import { addChannel, setDmPeer } from '../data/channels.js';
import { addUser, markLocal } from '../data/users.js';

const METHOD_NOT_FOUND = -32601;

let candidates = [];
let shown = [];
let active = -1;
let chosen = [];      // the people in "To", as local users

export async function showNewDmModal() {
  chosen = [];
  const overlay = openOverlay('new-dm-modal',
    '<h2>New Direct Message</h2>' +
    '<div class="form-field"><label for="dm-search">To</label>' +
    '<div class="dm-to"><span id="dm-chips" class="dm-chips"></span>' +
    '<input type="text" id="dm-search" placeholder="Search users..." autocomplete="off" role="combobox"' +
    ' aria-expanded="false" aria-controls="dm-suggestions" aria-autocomplete="list" autofocus></div></div>' +
    '<div id="dm-suggestions" class="dm-suggestions" role="listbox" aria-label="Users" hidden></div>' +
    '<div id="dm-error" class="form-error" role="alert"></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Cancel</button>' +
    '<button type="button" class="modal-btn primary" id="dm-start" disabled>Start</button></div>',
    { label: 'New Direct Message' });
  const input = overlay.querySelector('#dm-search');
  const list = overlay.querySelector('#dm-suggestions');
  input.addEventListener('input', () => { filterDmUsers(input.value); });
  input.addEventListener('keydown', dmSearchKey);
  list.addEventListener('mouseover', (e) => {
    const row = e.target.closest('[data-index]');
    if (row) setDmAcActive(Number(row.getAttribute('data-index')));
  });
  list.addEventListener('mousedown', (e) => {
    const row = e.target.closest('[data-index]');
    if (row) { e.preventDefault(); pickDmUser(Number(row.getAttribute('data-index'))); }
  });
  overlay.querySelector('#dm-chips').addEventListener('click', (e) => {
    const remove = e.target.closest('[data-remove-index]');
    if (remove) unchoose(Number(remove.getAttribute('data-remove-index')));
  });
  overlay.querySelector('#dm-start').addEventListener('click', startChosen);
  candidates = [];
  candidates = await availableUsers();
  if (input.isConnected) filterDmUsers(input.value);
}

function renderChips() {
  const chips = $('dm-chips');
  if (chips) {
    chips.innerHTML = chosen.map((u, i) => '<span class="dm-chip">' + escapeHtml(u.name) +
      '<button type="button" class="chip-remove" data-remove-index="' + i + '" aria-label="Remove ' + escapeHtml(u.name) +
      '">×</button></span>').join('');
  }
  const start = $('dm-start');
  if (start) start.disabled = chosen.length === 0;
}

function unchoose(index) {
  chosen.splice(index, 1);
  renderChips();
  const input = $('dm-search');
  if (input) { input.focus(); filterDmUsers(input.value); }
}

const isChosen = (user) => chosen.some((c) => sameId(c.id, user.id) || (user.local === false && c.name === user.name));

export function filterDmUsers(text) {
  const list = $('dm-suggestions');
  const input = $('dm-search');
  if (!list) return;
  const query = String(text || '').trim().toLowerCase();
  shown = candidates.filter((u) => !isChosen(u) && String(u.name || '').toLowerCase().includes(query));
  active = shown.length > 0 ? 0 : -1;
  list.hidden = shown.length === 0;
  if (input) input.setAttribute('aria-expanded', shown.length > 0 ? 'true' : 'false');
  list.innerHTML = shown.map((u, i) => {
    return '<div class="dialog-row" role="option" id="dm-option-' + i + '" data-index="' + i + '" aria-selected="false">' +
      avatarHtml(u.name, 'avatar-sm', u.id) + '<div class="dialog-row-main">' + escapeHtml(u.name) +
      (u.local === false ? ' <span class="dialog-row-sub">(federated)</span>' : '') + '</div></div>';
  }).join('');
  setDmAcActive(active);
}

export function setDmAcActive(index) {
  const list = $('dm-suggestions');
  const input = $('dm-search');
  if (!list || shown.length === 0) return;
  active = Math.max(0, Math.min(shown.length - 1, index));
  list.querySelectorAll('[data-index]').forEach((row, i) => {
    row.classList.toggle('active', i === active);
    row.setAttribute('aria-selected', i === active ? 'true' : 'false');
    if (i === active && row.scrollIntoView) row.scrollIntoView({ block: 'nearest' });
  });
  if (input) input.setAttribute('aria-activedescendant', 'dm-option-' + active);
}

// Enter picks the highlighted person, or starts when the search is empty;
// Backspace in the empty search takes the last person out again.
export function dmSearchKey(e) {
  const empty = !e.target.value;
  if (e.key === 'ArrowDown') { e.preventDefault(); setDmAcActive(active + 1); } else if (e.key === 'ArrowUp') { e.preventDefault(); setDmAcActive(active - 1); } else if (e.key === 'Enter') {
    e.preventDefault();
    if (empty && chosen.length > 0) startChosen();
    else if (active >= 0 && !$('dm-suggestions').hidden) pickDmUser(active);
  } else if (e.key === 'Backspace' && empty && chosen.length > 0) {
    e.preventDefault();
    unchoose(chosen.length - 1);
  }
}

function showError(text) {
  const line = $('dm-error');
  if (line) line.textContent = text;
}

// Puts the person into "To"; a federated one is claimed first.
export async function pickDmUser(index) {
  const user = shown[index];
  if (!user) return;
  let local = user;
  if (user.local === false) {
    try {
      const claimed = await rpc('collab.users.claim_federated', { username: user.alias || user.email || user.name });
      if (!markLocal(claimed.id)) addUser(claimed);
      local = claimed;
    } catch (err) {
      showError('Could not start DM: ' + (err && err.message ? err.message : err));
      return;
    }
  }
  if (!chosen.some((c) => sameId(c.id, local.id))) chosen.push(local);
  showError('');
  renderChips();
  const input = $('dm-search');
  if (input) { input.value = ''; input.focus(); filterDmUsers(''); }
}

async function startChosen() {
  const people = chosen.slice();
  if (people.length === 0) return;
  const overlay = $('new-dm-modal');
  if (overlay) closeOverlay(overlay);
  if (people.length === 1) await startDm(people[0].id);
  else await startGroupDm(people.map((u) => toId(u.id)));
}

// The direct message channel with `peerId`: the one there is, else a new one.
async function dmChannelWith(me, ws, peerId) {
  const found = await rpc('channel.find_dm', { user_a: me.id, user_b: peerId });
  if (found) return found;
  const peer = findUser(peerId);
  const channel = await rpc('channel.create', {
    workspace_id: ws.id, name: peer && peer.name ? peer.name : 'dm-' + peerId, kind: 'dm', is_private: true,
    created_by: me.id,
  });
  // Both people are members in their own right, whatever the backend does
  // for a channel's creator.
  for (const userId of [me.id, peerId]) {
    await rpc('channel.member.add', { channel_id: channel.id, user_id: userId, role: 'member', caller_id: me.id });
  }
  return channel;
}

async function openConversation(channel, peerId) {
  addChannel(channel, state.currentUser.id);
  if (peerId != null) setDmPeer(channel.id, peerId);
  renderChannelList();
  await selectChannel(channel.id);
}

// Opens the direct message with `userId`, creating it when there is none.
export async function startDm(userId) {
  const me = state.currentUser;
  const ws = state.currentWorkspace;
  if (!me || !ws) return;
  const peerId = toId(userId);
  const existing = state.channels.find((c) => c.kind === 'dm' && sameId(state.dmPeers[c.id], peerId));
  if (existing) {
    await selectChannel(existing.id);
    return;
  }
  try {
    await openConversation(await dmChannelWith(me, ws, peerId), peerId);
  } catch (err) {
    logError('Starting the direct message failed:', err);
    showToast('Could not start the conversation: ' + (err && err.message ? err.message : err), 'error');
  }
}

const sameMembers = (channel, ids) => Array.isArray(channel.members) && channel.members.length === ids.size &&
  channel.members.every((id) => ids.has(toId(id)));

// A backend without "channel.open_group_dm": a group conversation made and
// filled call by call.
async function groupDmByParts(me, ws, peerIds) {
  const names = [me.id, ...peerIds].map((id) => { const u = findUser(id); return u && u.name ? u.name : 'user ' + id; });
  const channel = await rpc('channel.create', {
    workspace_id: ws.id, name: names.join(', ').slice(0, 80), kind: 'group_dm', is_private: true, created_by: me.id,
  });
  for (const userId of [me.id, ...peerIds]) {
    await rpc('channel.member.add', { channel_id: channel.id, user_id: userId, role: 'member', caller_id: me.id });
  }
  channel.members = [me.id, ...peerIds];
  return channel;
}

// Opens the one conversation of the user and `peerIds`, made when there is none.
export async function startGroupDm(peerIds) {
  const me = state.currentUser;
  const ws = state.currentWorkspace;
  if (!me || !ws) return;
  const everyone = new Set([toId(me.id), ...peerIds.map(toId)]);
  const existing = state.channels.find((c) => c.kind === 'group_dm' && sameMembers(c, everyone));
  if (existing) {
    await selectChannel(existing.id);
    return;
  }
  try {
    let channel;
    try {
      channel = await rpc('channel.open_group_dm', { workspace_id: ws.id, user_ids: peerIds, caller_id: me.id });
    } catch (err) {
      if (!err || err.code !== METHOD_NOT_FOUND) throw err;
      channel = await groupDmByParts(me, ws, peerIds);
    }
    await openConversation(channel, null);
  } catch (err) {
    logError('Starting the conversation failed:', err);
    showToast('Could not start the conversation: ' + (err && err.message ? err.message : err), 'error');
  }
}
