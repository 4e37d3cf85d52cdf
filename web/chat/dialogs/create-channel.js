// Create channel: name (stored lower case, white space as "-"), optional
// description and privacy.
import { selectChannel } from '../channels/channel.js';
import { rpc } from '../core/rpc.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { state } from '../state.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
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
    '<div class="modal-actions"><button type="button" class="modal-btn cancel" data-close>Cancel</button>' +
    '<button type="button" class="modal-btn primary" id="new-ch-create">Create</button></div>',
    { label: 'Create a channel' });
  overlay.querySelector('#new-ch-create').addEventListener('click', createChannel);
  overlay.querySelector('#new-ch-name').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); createChannel(); }
  });
}

export async function createChannel() {
  const overlay = document.getElementById('create-ch-modal');
  if (!overlay || !state.currentWorkspace || !state.currentUser) return;
  const name = channelSlug(overlay.querySelector('#new-ch-name').value);
  if (!name) return;
  try {
    const channel = await rpc('channel.create', {
      workspace_id: state.currentWorkspace.id,
      name,
      description: overlay.querySelector('#new-ch-desc').value.trim(),
      kind: 'channel',
      is_private: overlay.querySelector('#new-ch-private').checked,
      created_by: state.currentUser.id,
    });
    addChannel(channel, state.currentUser.id);
    renderChannelList();
    closeOverlay(overlay);
    showToast('Channel #' + channel.name + ' created');
    await selectChannel(channel.id);
  } catch (err) {
    showToast('Error: ' + (err && err.message ? err.message : err), 'error');
  }
}
