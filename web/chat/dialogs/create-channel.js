// Create channel: name (stored lower case, white space as "-"), optional
// description and privacy. A name that is taken is not created again: the
// dialog says so and offers the channel when the user may have it.
import { selectChannel } from '../channels/channel.js';
import { findChannel } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { channelSlug } from '../util/names.js';
import { addChannel } from '../data/channels.js';

export function showCreateChannelModal() {
  const overlay = openOverlay('create-ch-modal',
    '<h2>Create a channel</h2>' +
    '<div class="form-field"><label for="new-ch-name">Name</label>' +
    '<input type="text" id="new-ch-name" placeholder="e.g. project-updates" maxlength="80" autocomplete="off" autofocus></div>' +
    '<div class="form-field"><label for="new-ch-desc">Description (optional)</label>' +
    '<input type="text" id="new-ch-desc" placeholder="What is this channel about?" autocomplete="off"></div>' +
    '<label class="form-check"><input type="checkbox" id="new-ch-private"> Make private</label>' +
    '<div id="new-ch-error" class="form-error" role="alert"></div>' +
    '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Cancel</button>' +
    '<button type="button" class="modal-btn primary" id="new-ch-create">Create</button></div>',
    { label: 'Create a channel' });
  overlay.querySelector('#new-ch-create').addEventListener('click', createChannel);
  overlay.querySelector('#new-ch-name').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); createChannel(); }
  });
  overlay.querySelector('#new-ch-name').addEventListener('input', () => { showError(overlay, ''); });
}

// A channel is in the store once, whichever comes first: the create call's
// answer or the live "channel.added" event.
function addKnownChannel(channel) {
  addChannel(channel, state.currentUser.id);
  return findChannel(channel.id) || channel;
}

const isNamed = (name) => (c) => (c.kind === 'channel' || c.kind === 'group' || c.kind == null) &&
  String(c.name || '').toLowerCase() === name;

function showError(overlay, html) {
  const line = overlay.querySelector('#new-ch-error');
  if (line) line.innerHTML = html;
}

// The dialog says the name is taken, with a way into the channel when the
// user is in it or may join it (a public one).
function showExists(overlay, channel, member) {
  const label = '#' + escapeHtml(channel.name);
  const offer = member ? 'Open ' + label : (!channel.is_private ? 'Join ' + label : '');
  showError(overlay, 'A channel named ' + label + ' already exists.' +
    (offer ? ' <button type="button" class="link-btn" id="new-ch-existing">' + offer + '</button>' : ''));
  const button = overlay.querySelector('#new-ch-existing');
  if (!button) return;
  button.addEventListener('click', async () => {
    try {
      if (!member) await rpc('channel.member.add', { channel_id: channel.id, user_id: state.currentUser.id });
      const known = addKnownChannel(channel);
      renderChannelList();
      closeOverlay(overlay);
      await selectChannel(known.id);
    } catch (err) {
      showToast('Failed to join: ' + (err && err.message ? err.message : err), 'error');
    }
  });
}

// The workspace's channel of that name that the user can see, if any; null
// also when the list cannot be had (the backend then decides).
async function visibleChannelNamed(name) {
  try {
    const all = await rpc('channel.list', { workspace_id: state.currentWorkspace.id });
    return Array.isArray(all) ? all.find(isNamed(name)) || null : null;
  } catch {
    return null;
  }
}

export async function createChannel() {
  const overlay = document.getElementById('create-ch-modal');
  if (!overlay || !state.currentWorkspace || !state.currentUser) return;
  const name = channelSlug(overlay.querySelector('#new-ch-name').value);
  if (!name) return;
  const mine = state.channels.find(isNamed(name));
  if (mine) { showExists(overlay, mine, true); return; }
  const button = overlay.querySelector('#new-ch-create');
  button.disabled = true;
  try {
    const existing = await visibleChannelNamed(name);
    if (existing) { showExists(overlay, existing, !!findChannel(existing.id)); return; }
    const known = state.channels.length;
    const channel = await rpc('channel.create', {
      workspace_id: state.currentWorkspace.id,
      name,
      description: overlay.querySelector('#new-ch-desc').value.trim(),
      kind: 'channel',
      is_private: overlay.querySelector('#new-ch-private').checked,
      created_by: state.currentUser.id,
    });
    // Made by someone else in the meantime: the backend joined the user to it.
    const isNew = !state.channels.slice(0, known).some((c) => String(c.id) === String(channel.id)) &&
      String(channel.created_by) === String(state.currentUser.id);
    addKnownChannel(channel);
    renderChannelList();
    closeOverlay(overlay);
    showToast(isNew ? 'Channel #' + channel.name + ' created' : 'Channel #' + channel.name + ' already existed: you are in it now');
    await selectChannel(channel.id);
  } catch (err) {
    showToast('Error: ' + (err && err.message ? err.message : err), 'error');
  } finally {
    button.disabled = false;
  }
}
