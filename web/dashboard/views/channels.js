// The channels tab: the channels of the chosen workspace, create and edit
// dialogs, archive and delete.
import { runAction } from '../actions.js';
import { byId, confirmed, setValue, showModal, tableMessage, valueOf } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';
import { showToast } from '../toast.js';
import { actionCell, nameCell, rowOpen, timeCell } from './rows.js';
import { loadTable } from './table.js';

const COLUMNS = 6;

function row(ch) {
  const archived = Boolean(ch.archived_at);
  const badge = archived ? ' <span class="badge text-bg-secondary ms-1">Archived</span>' : '';
  const visibility = ch.is_private
    ? '<i class="bi bi-lock-fill" aria-hidden="true"></i> <span class="visually-hidden">private</span>'
    : '<i class="bi bi-globe" aria-hidden="true"></i> <span class="visually-hidden">public</span>';
  const actions = archived ? ['edit', 'delete'] : ['edit', 'archive', 'delete'];
  return `${rowOpen('channel', ch.id, archived ? 'channel-archived' : '')}${nameCell(`# ${ch.name}`, ch.id, badge)}`
    + `<td><span class="badge text-bg-info">${escapeHtml(ch.kind || 'channel')}</span></td>`
    + `<td>${visibility}</td><td>${escapeHtml(ch.description || '')}</td>${timeCell(ch.created_at)}`
    + `${actionCell(actions, `#${ch.name}`)}</tr>`;
}

function chosenWorkspace() {
  const value = valueOf('ch-ws-select');
  return value ? Number(value) : null;
}

export function loadChannels() {
  const ws = chosenWorkspace();
  if (!ws) {
    tableMessage(byId('ch-table'), COLUMNS, 'Select a workspace first');
    return Promise.resolve();
  }
  return loadTable({
    name: 'channels', method: 'channel.list', params: { workspace_id: ws }, tbody: 'ch-table', columns: COLUMNS,
    empty: 'No channels in this workspace', row, stillWanted: () => chosenWorkspace() === ws,
  });
}

export async function createChannel() {
  const ws = chosenWorkspace();
  if (!ws) { showToast('Select a workspace first', 'warning'); return; }
  const name = valueOf('new-ch-name').trim();
  if (!name) { showToast('Name is required', 'warning'); return; }
  const params = {
    workspace_id: ws,
    name,
    description: valueOf('new-ch-desc'),
    kind: valueOf('new-ch-kind') || 'channel',
    is_private: Boolean(byId('new-ch-private') && byId('new-ch-private').checked),
  };
  const done = await runAction(() => rpcCall('channel.create', params), {
    done: 'Channel created', modal: 'createChModal', reload: loadChannels, stats: true,
  });
  if (done) {
    setValue('new-ch-name', '');
    setValue('new-ch-desc', '');
    setValue('new-ch-kind', 'channel');
    if (byId('new-ch-private')) byId('new-ch-private').checked = false;
  }
}

export function findChannel(id) {
  return cache.channels.find((c) => c.id === id);
}

export function editChannel(id) {
  const ch = findChannel(id);
  if (!ch) return;
  setValue('edit-ch-id', ch.id);
  setValue('edit-ch-name', ch.name);
  setValue('edit-ch-desc', ch.description);
  showModal('editChModal');
}

export function updateChannel() {
  const params = { id: Number(valueOf('edit-ch-id')), name: valueOf('edit-ch-name'), description: valueOf('edit-ch-desc') };
  return runAction(() => rpcCall('channel.update', params), {
    done: 'Channel updated', modal: 'editChModal', reload: loadChannels,
  });
}

export async function archiveChannel(id) {
  if (!(await confirmed('Archive this channel?', 'Archive'))) return undefined;
  return runAction(() => rpcCall('channel.archive', { id }), { done: 'Channel archived', reload: loadChannels });
}

export async function deleteChannel(id) {
  if (!(await confirmed('Delete this channel permanently?', 'Delete'))) return undefined;
  return runAction(() => rpcCall('channel.delete', { id }), { done: 'Channel deleted', reload: loadChannels, stats: true });
}
