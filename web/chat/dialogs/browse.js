// Browse channels: the workspace's public channels, with Join.
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId, toId } from '../util/ids.js';
import { setChannels } from '../data/channels.js';

export async function browseChannels() {
  const open = $('browse-modal');
  if (open) { closeOverlay(open); return; }
  const ws = state.currentWorkspace;
  if (!ws || !state.currentUser) return;
  const overlay = openOverlay('browse-modal',
    '<h2>Browse Channels</h2><div class="dialog-list" id="browse-list"><div class="dialog-empty">Loading...</div></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Close</button></div>',
    { label: 'Browse Channels' });
  const list = overlay.querySelector('#browse-list');
  try {
    const channels = await rpc('channel.list', { workspace_id: ws.id });
    const shown = (Array.isArray(channels) ? channels : []).filter((c) => {
      return !c.is_private && c.kind !== 'dm' && c.kind !== 'group_dm';
    });
    if (shown.length === 0) { list.innerHTML = '<div class="dialog-empty">No public channels found.</div>'; return; }
    list.innerHTML = shown.map((c) => {
      const joined = state.channels.some((mine) => { return sameId(mine.id, c.id); });
      return '<div class="dialog-row"><div class="dialog-row-main"><div># ' + escapeHtml(c.name) + '</div>' +
        '<div class="dialog-row-sub">' + escapeHtml(c.description || '') + '</div></div>' +
        '<button type="button" class="modal-btn' + (joined ? '' : ' primary') + '" data-channel-id="' + toId(c.id) + '"' +
        (joined ? ' disabled' : '') + ' aria-label="' + (joined ? 'Joined #' : 'Join #') + escapeHtml(c.name) + '">' +
        (joined ? 'Joined' : 'Join') + '</button></div>';
    }).join('');
    list.addEventListener('click', (e) => {
      const button = e.target.closest('button[data-channel-id]');
      if (!button || button.disabled) return;
      const channel = shown.find((c) => { return sameId(c.id, button.getAttribute('data-channel-id')); });
      join(channel, button);
    });
  } catch {
    list.innerHTML = '<div class="dialog-empty">Failed to load channels.</div>';
  }
}

async function join(channel, button) {
  button.disabled = true;
  try {
    await rpc('channel.member.add', { channel_id: channel.id, user_id: state.currentUser.id, caller_id: state.currentUser.id });
    button.textContent = 'Joined';
    button.classList.remove('primary');
    button.setAttribute('aria-label', 'Joined #' + channel.name);
    showToast('Joined #' + channel.name);
    await reloadMyChannels();
  } catch {
    button.disabled = false;
    showToast('Failed to join', 'error');
  }
}

// The user's channels of the open workspace, fetched again.
export async function reloadMyChannels() {
  const ws = state.currentWorkspace;
  const channels = await rpc('channel.list', { workspace_id: ws.id, member_of: state.currentUser.id });
  if (state.currentWorkspace !== ws || !Array.isArray(channels)) return;
  setChannels(channels, state.currentUser && state.currentUser.id);
  renderChannelList();
}
