// The workspaces tab: table, create and edit dialogs, delete.
import { runAction } from '../actions.js';
import { confirmed, setValue, showModal, valueOf } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';
import { showToast } from '../toast.js';
import { actionCell, nameCell, rowOpen, timeCell } from './rows.js';
import { fillWorkspaceSelectors } from './selectors.js';
import { loadTable } from './table.js';

function row(ws) {
  return `${rowOpen('workspace', ws.id)}${nameCell(ws.name, ws.id)}<td>${escapeHtml(ws.description || '')}</td>${timeCell(ws.created_at)}${actionCell(['edit', 'delete'], ws.name)}</tr>`;
}

export function loadWorkspaces() {
  return loadTable({
    name: 'workspaces', method: 'workspace.list', tbody: 'ws-table', columns: 4, empty: 'No workspaces yet', row,
    drawn: fillWorkspaceSelectors,
  });
}

export async function createWorkspace() {
  const name = valueOf('new-ws-name').trim();
  if (!name) { showToast('Name is required', 'warning'); return; }
  const done = await runAction(() => rpcCall('workspace.create', { name, description: valueOf('new-ws-desc') }), {
    done: 'Workspace created', modal: 'createWsModal', reload: loadWorkspaces, stats: true,
  });
  if (done) { setValue('new-ws-name', ''); setValue('new-ws-desc', ''); }
}

export function editWorkspace(id) {
  const ws = cache.workspaces.find((w) => w.id === id);
  if (!ws) return;
  setValue('edit-ws-id', ws.id);
  setValue('edit-ws-name', ws.name);
  setValue('edit-ws-desc', ws.description);
  showModal('editWsModal');
}

export function updateWorkspace() {
  const params = { id: Number(valueOf('edit-ws-id')), name: valueOf('edit-ws-name'), description: valueOf('edit-ws-desc') };
  return runAction(() => rpcCall('workspace.update', params), {
    done: 'Workspace updated', modal: 'editWsModal', reload: loadWorkspaces,
  });
}

export async function deleteWorkspace(id) {
  if (!(await confirmed('Delete this workspace? This will also delete all channels, messages, and documents in it.', 'Delete'))) return undefined;
  return runAction(() => rpcCall('workspace.delete', { id }), {
    done: 'Workspace deleted', reload: loadWorkspaces, stats: true,
  });
}
