// New direct message: a user search with keyboard navigation; federated
// directory users are claimed (made local) before their channel is looked up.
import { selectChannel } from '../channels/channel.js';
import { findUser } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, logError } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';
import { availableUsers } from './candidates.js';
import { addChannel, setDmPeer } from '../data/channels.js';
import { addUser, markLocal } from '../data/users.js';

let candidates = [];
let shown = [];
let active = -1;

export async function showNewDmModal() {
  const overlay = openOverlay('new-dm-modal',
    '<h2>New Direct Message</h2>' +
    '<div class="form-field"><label for="dm-search">To</label>' +
    '<input type="text" id="dm-search" placeholder="Search users..." autocomplete="off" role="combobox"' +
    ' aria-expanded="false" aria-controls="dm-suggestions" aria-autocomplete="list" autofocus></div>' +
    '<div id="dm-suggestions" class="dm-suggestions" role="listbox" aria-label="Users" hidden></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Cancel</button></div>',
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
  candidates = [];
  candidates = await availableUsers();
  if (input.isConnected) filterDmUsers(input.value);
}

export function filterDmUsers(text) {
  const list = $('dm-suggestions');
  const input = $('dm-search');
  if (!list) return;
  const query = String(text || '').trim().toLowerCase();
  shown = candidates.filter((u) => { return String(u.name || '').toLowerCase().includes(query); });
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

export function dmSearchKey(e) {
  if (e.key === 'ArrowDown') { e.preventDefault(); setDmAcActive(active + 1); }
  else if (e.key === 'ArrowUp') { e.preventDefault(); setDmAcActive(active - 1); }
  else if (e.key === 'Enter') { e.preventDefault(); if (active >= 0) pickDmUser(active); }
}

export async function pickDmUser(index) {
  const user = shown[index];
  const overlay = $('new-dm-modal');
  if (overlay) closeOverlay(overlay);
  if (!user) return;
  if (user.local !== false) {
    await startDm(user.id);
    return;
  }
  try {
    const claimed = await rpc('collab.users.claim_federated', { username: user.alias || user.email || user.name });
    if (!markLocal(claimed.id)) addUser(claimed);
    await startDm(claimed.id);
  } catch (err) {
    window.alert('Could not start DM: ' + (err && err.message ? err.message : err));
  }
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
    const channel = await dmChannelWith(me, ws, peerId);
    addChannel(channel, me.id);
    setDmPeer(channel.id, peerId);
    renderChannelList();
    await selectChannel(channel.id);
  } catch (err) {
    logError('Starting the direct message failed:', err);
  }
}
