// The users tab: table, create and edit dialogs, delete.
import { runAction } from '../actions.js';
import { confirmed, setValue, showModal, valueOf } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { statusBadge } from '../format.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';
import { showToast } from '../toast.js';
import { actionCell, nameCell, rowOpen, timeCell } from './rows.js';
import { fillUserSelector } from './selectors.js';
import { loadTable } from './table.js';

function row(user) {
  const badge = statusBadge(user.status);
  const statusText = user.status_text ? ` <span class="small text-body-secondary">${escapeHtml(user.status_text)}</span>` : '';
  return `${rowOpen('user', user.id)}${nameCell(user.name, user.id)}<td>${escapeHtml(user.alias || '')}</td>`
    + `<td>${escapeHtml(user.email || '')}</td>`
    + `<td><span class="badge ${badge.className}">${escapeHtml(badge.text)}</span>${statusText}</td>`
    + `${timeCell(user.created_at)}${actionCell(['edit', 'delete'], user.name)}</tr>`;
}

export function loadUsers() {
  return loadTable({
    name: 'users', method: 'user.list', tbody: 'user-table', columns: 6, empty: 'No users yet', row,
    drawn: fillUserSelector,
  });
}

export async function createUser() {
  const name = valueOf('new-user-name').trim();
  if (!name) { showToast('Name is required', 'warning'); return; }
  const params = { name };
  const email = valueOf('new-user-email').trim();
  const alias = valueOf('new-user-alias').trim();
  if (email) params.email = email;
  if (alias) params.alias = alias;
  const done = await runAction(() => rpcCall('user.create', params), {
    done: 'User created', modal: 'createUserModal', reload: loadUsers, stats: true,
  });
  if (done) for (const id of ['new-user-name', 'new-user-email', 'new-user-alias']) setValue(id, '');
}

export function editUser(id) {
  const user = cache.users.find((u) => u.id === id);
  if (!user) return;
  setValue('edit-user-id', user.id);
  setValue('edit-user-name', user.name);
  setValue('edit-user-email', user.email);
  setValue('edit-user-alias', user.alias);
  setValue('edit-user-status', user.status || 'offline');
  setValue('edit-user-status-text', user.status_text);
  showModal('editUserModal');
}

export function updateUser() {
  const params = {
    id: Number(valueOf('edit-user-id')),
    name: valueOf('edit-user-name'),
    email: valueOf('edit-user-email'),
    status: valueOf('edit-user-status'),
    status_text: valueOf('edit-user-status-text'),
    alias: valueOf('edit-user-alias'),
  };
  return runAction(() => rpcCall('user.update', params), {
    done: 'User updated', modal: 'editUserModal', reload: loadUsers,
  });
}

export async function deleteUser(id) {
  if (!(await confirmed('Delete this user?', 'Delete'))) return undefined;
  return runAction(() => rpcCall('user.delete', { id }), { done: 'User deleted', reload: loadUsers, stats: true });
}
