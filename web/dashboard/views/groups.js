// The groups tab: groups filtered by workspace and search text, their create
// and edit dialogs, and the side panel with members, the resolved users and
// the security rights.
import { runAction } from '../actions.js';
import { byId, confirmed, setValue, showModal, valueOf } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../format.js';
import { createLoadOrder } from '../load-order.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';
import { showToast } from '../toast.js';
import { closePanel, openPanel } from './panels.js';
import { actionCell, nameCell, rowOpen, timeCell } from './rows.js';
import { loadTable } from './table.js';
import { RIGHTS, SCOPED_RIGHTS, groupMatches, rightsToSave, workspaceNames } from '../group-rules.js';

const COLUMNS = 5;
const SEARCH_DELAY_MS = 300;
let shownId = null;
// Member lists asked for one after another (after each add or removal) may
// answer out of order: an earlier list never overwrites a later one.
const memberLoads = createLoadOrder();
let searchTimer = null;

function row(group) {
  const names = workspaceNames(group.workspace_ids, cache.workspaces);
  const scope = names ? escapeHtml(names) : '<span class="badge text-bg-primary">Global</span>';
  const members = group.member_count ?? '-';
  return `${rowOpen('group', group.id)}${nameCell(group.name, group.id)}<td>${scope}</td>`
    + `<td>${escapeHtml(members)}</td>${timeCell(group.created_at)}${actionCell(['edit', 'delete'], group.name)}</tr>`;
}

export function loadGroups() {
  const ws = valueOf('grp-ws-select');
  const search = valueOf('grp-search');
  return loadTable({
    name: 'groups', method: 'group.list', params: ws ? { workspace_id: Number(ws) } : {}, tbody: 'grp-table',
    columns: COLUMNS, empty: 'No groups found', filter: (g) => groupMatches(g, search),
    row, stillWanted: () => valueOf('grp-ws-select') === ws && valueOf('grp-search') === search,
  });
}

// Workspace choices of the group dialogs and the scoped rights.
function fillWorkspaceChoices(id, selected = []) {
  const select = byId(id);
  if (!select) return;
  const chosen = new Set(selected.map(Number));
  select.innerHTML = cache.workspaces
    .map((ws) => `<option value="${escapeHtml(ws.id)}"${chosen.has(ws.id) ? ' selected' : ''}>${escapeHtml(ws.name)}</option>`)
    .join('');
}

const selectedIds = (id) => [...byId(id).selectedOptions].map((o) => Number(o.value));

function setGlobal(prefix, global) {
  byId(`${prefix}-grp-global`).checked = global;
  const list = byId(`${prefix}-grp-workspaces`);
  list.disabled = global;
  if (global) for (const option of list.options) option.selected = false;
}

export const toggleGrpWorkspaces = () => setGlobal('new', byId('new-grp-global').checked);
export const toggleEditGrpWorkspaces = () => setGlobal('edit', byId('edit-grp-global').checked);

export function initGroups() {
  byId('grp-ws-select').addEventListener('change', loadGroups);
  byId('grp-search').addEventListener('input', () => {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(loadGroups, SEARCH_DELAY_MS);
  });
  byId('grp-member-type').addEventListener('change', fillMemberChoices);
  byId('createGroupModal').addEventListener('show.bs.modal', () => {
    fillWorkspaceChoices('new-grp-workspaces');
    setGlobal('new', byId('new-grp-global').checked);
  });
}

const scopeOf = (prefix) => (byId(`${prefix}-grp-global`).checked ? [] : selectedIds(`${prefix}-grp-workspaces`));

export async function createGroup() {
  const name = valueOf('new-grp-name').trim();
  if (!name) { showToast('Name is required', 'warning'); return; }
  const params = { name, description: valueOf('new-grp-desc'), workspace_ids: scopeOf('new') };
  const done = await runAction(() => rpcCall('group.create', params), {
    done: 'Group created', modal: 'createGroupModal', reload: loadGroups, stats: true,
  });
  if (done) { setValue('new-grp-name', ''); setValue('new-grp-desc', ''); setGlobal('new', false); }
}

// The group, or null after toasting why not.
async function fetchGroup(id) {
  try {
    return await rpcCall('group.get', { id });
  } catch (error) {
    showToast(`Error loading group: ${error.message}`, 'error');
    return null;
  }
}

export async function editGroup(id) {
  const group = await fetchGroup(id);
  if (!group) return;
  setValue('edit-grp-id', group.id);
  setValue('edit-grp-name', group.name);
  setValue('edit-grp-desc', group.description);
  fillWorkspaceChoices('edit-grp-workspaces', group.workspace_ids || []);
  setGlobal('edit', !(group.workspace_ids || []).length);
  showModal('editGroupModal');
}

export function updateGroup() {
  const id = Number(valueOf('edit-grp-id'));
  const params = { id, name: valueOf('edit-grp-name'), description: valueOf('edit-grp-desc'), workspace_ids: scopeOf('edit') };
  return runAction(() => rpcCall('group.update', params), {
    done: 'Group updated', modal: 'editGroupModal',
    reload: () => Promise.allSettled([loadGroups(), shownId === id ? showGroupDetail(id) : null]),
  });
}

export async function deleteGroup(id) {
  if (!(await confirmed('Delete this group? All member associations will be removed.', 'Delete'))) return undefined;
  return runAction(() => rpcCall('group.delete', { id }), {
    done: 'Group deleted',
    reload: () => { if (shownId === id) { shownId = null; closePanel('grp-detail-panel'); } return loadGroups(); },
    stats: true,
  });
}

// ---- The group panel -------------------------------------------------------

export async function showGroupDetail(id) {
  const group = await fetchGroup(id);
  if (!group) return;
  shownId = id;
  byId('grp-detail-title').textContent = group.name || 'Group Details';
  byId('grp-detail-desc').textContent = group.description || 'No description';
  byId('grp-detail-id').textContent = String(group.id);
  byId('grp-detail-created').textContent = formatTime(group.created_at);
  byId('grp-resolved').replaceChildren();
  byId('grp-rights-status').textContent = '';
  openPanel('grp-detail-panel');
  fillMemberChoices();
  await Promise.allSettled([loadGroupMembers(), loadGroupRights()]);
}

function memberRow(member) {
  const id = member.member_id ?? member.id;
  const type = member.member_type === 'group' ? 'group' : 'user';
  const name = member.name || String(id);
  const label = escapeHtml(`Remove ${name}`);
  return `<tr data-member-id="${escapeHtml(id)}" data-member-type="${type}"><td>${escapeHtml(name)}</td>`
    + `<td><span class="badge ${type === 'group' ? 'text-bg-info' : 'text-bg-secondary'}">${type}</span></td>`
    + `<td class="small text-nowrap">${escapeHtml(formatTime(member.added_at ?? member.created_at))}</td>`
    + `<td class="text-end"><button type="button" class="btn btn-sm btn-outline-danger" data-remove-member title="${label}" aria-label="${label}"><i class="bi bi-x-lg" aria-hidden="true"></i></button></td></tr>`;
}

export async function loadGroupMembers() {
  const id = shownId;
  const ticket = memberLoads.next();
  const body = byId('grp-member-table');
  try {
    const members = (await rpcCall('group.member.list', { group_id: id })) || [];
    if (id !== shownId || !memberLoads.take(ticket)) return;
    body.innerHTML = members.length ? members.map(memberRow).join('')
      : '<tr><td colspan="4" class="text-center text-body-secondary">No members</td></tr>';
  } catch {
    if (id === shownId && memberLoads.take(ticket)) body.innerHTML = '<tr><td colspan="4" class="text-center text-danger">Failed to load members</td></tr>';
  }
}

async function fillMemberChoices() {
  const select = byId('grp-member-select');
  const prompt = '<option value="">Select…</option>';
  let choices;
  try {
    if (valueOf('grp-member-type') === 'group') {
      choices = ((await rpcCall('group.list', {})) || []).filter((g) => g.id !== shownId).map((g) => [g.id, g.name]);
    } else {
      choices = cache.users.map((u) => [u.id, u.alias ? `${u.name} (${u.alias})` : u.name]);
    }
  } catch (error) {
    showToast(`Failed to load groups: ${error.message}`, 'error');
    choices = [];
  }
  select.innerHTML = prompt + choices.map(([value, label]) => `<option value="${escapeHtml(value)}">${escapeHtml(label)}</option>`).join('');
}

export function addGroupMember() {
  const memberId = valueOf('grp-member-select');
  if (!memberId) { showToast('Select a member to add', 'warning'); return undefined; }
  const params = { group_id: shownId, member_id: memberId, member_type: valueOf('grp-member-type') };
  return runAction(() => rpcCall('group.member.add', params), {
    done: 'Member added', reload: () => Promise.allSettled([loadGroupMembers(), loadGroups()]),
  });
}

export async function removeGroupMember(memberId, memberType) {
  if (!(await confirmed('Remove this member from the group?', 'Remove'))) return undefined;
  const params = { group_id: shownId, member_id: memberId };
  if (memberType) params.member_type = memberType;
  return runAction(() => rpcCall('group.member.remove', params), {
    done: 'Member removed', reload: () => Promise.allSettled([loadGroupMembers(), loadGroups()]),
  });
}

export async function resolveGroupMembers() {
  const area = byId('grp-resolved');
  area.textContent = 'Resolving...';
  try {
    const result = await rpcCall('group.members.resolve', { group_id: shownId });
    const users = Array.isArray(result) ? result : (result && result.users) || [];
    const rows = users.map((u) => `<tr><td>${escapeHtml(u.name)}</td><td>${escapeHtml(u.email || '-')}</td></tr>`).join('');
    area.innerHTML = `<div class="card"><div class="card-header small">Resolved Users (${users.length})</div>`
      + (users.length ? `<table class="table table-sm mb-0"><tbody>${rows}</tbody></table>`
        : '<div class="card-body small text-body-secondary">No resolved users</div>') + '</div>';
  } catch (error) {
    area.textContent = `Failed to resolve: ${error.message}`;
  }
}

// ---- Security rights -------------------------------------------------------

const box = (right) => byId(`right-${right}`);

function showScope(right) {
  const list = byId(`right-${right}-ws`);
  if (list) list.hidden = !box(right).checked;
}

// While "admin" is ticked the other rights are disabled, keeping their ticks.
export function onRightToggle(right) {
  if (SCOPED_RIGHTS.includes(right)) showScope(right);
  const admin = box('admin').checked;
  for (const other of RIGHTS) if (other !== 'admin') box(other).disabled = admin;
}

async function loadGroupRights() {
  const id = shownId;
  for (const right of RIGHTS) box(right).checked = false;
  for (const right of SCOPED_RIGHTS) fillWorkspaceChoices(`right-${right}-ws`);
  let rights = [];
  try {
    rights = (await rpcCall('group.rights.get', { group_id: id })) || [];
  } catch {
    // none shown: the boxes stay cleared
  }
  if (id !== shownId) return;
  for (const { right, workspace_ids: ws } of rights) {
    if (!box(right)) continue;
    box(right).checked = true;
    if (SCOPED_RIGHTS.includes(right)) fillWorkspaceChoices(`right-${right}-ws`, ws || []);
  }
  for (const right of RIGHTS) onRightToggle(right);
}

export async function saveGroupRights() {
  const status = byId('grp-rights-status');
  status.className = '';
  status.textContent = 'Saving...';
  const ticked = RIGHTS.filter((right) => box(right).checked);
  const rights = rightsToSave(ticked, (right) => selectedIds(`right-${right}-ws`));
  try {
    await rpcCall('group.rights.set', { group_id: shownId, rights });
  } catch (error) {
    showToast(`Error saving rights: ${error.message}`, 'danger');
    status.className = 'text-danger';
    status.textContent = 'Error';
    return;
  }
  showToast('Rights saved', 'success');
  status.className = 'text-success';
  status.textContent = 'Saved';
}

export function initGroupPanel() {
  byId('grp-member-table').addEventListener('click', (event) => {
    const button = event.target.closest('[data-remove-member]');
    const row = button && button.closest('[data-member-id]');
    if (row) removeGroupMember(Number(row.dataset.memberId), row.dataset.memberType);
  });
}
