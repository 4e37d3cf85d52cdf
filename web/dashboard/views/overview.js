// The statistics sidebar (counts, health, uptime) with the tab badges, and
// the overview tab's recent workspaces and users.
import { byId, setBadge, tableMessage } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { countOf, formatTime, formatUptime } from '../format.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';

const COUNTS = ['workspaces', 'channels', 'users', 'messages', 'documents', 'groups'];
const RECENT = 5;

// Failures leave the figures as they are until the next refresh.
async function loadCounts() {
  let metrics;
  try {
    metrics = await rpcCall('system.metrics');
  } catch {
    return;
  }
  for (const name of COUNTS) {
    const count = countOf(metrics, name);
    const stat = byId(`stat-${name}`);
    if (stat) stat.textContent = count === undefined ? '--' : String(count);
    setBadge(name, count === undefined ? 0 : count);
  }
}

async function loadHealth() {
  const health = byId('stat-health');
  try {
    const answer = (await rpcCall('rpc.health')) || {};
    health.textContent = answer.status ? String(answer.status) : 'ok';
    health.classList.remove('text-danger');
    // The sidebar and the overview card both show the uptime.
    for (const el of document.querySelectorAll('[id="stat-uptime"]')) el.textContent = formatUptime(answer.uptime_secs);
  } catch {
    health.textContent = 'error';
    health.classList.add('text-danger');
  }
}

function recentRows(tbody, items, empty, cells) {
  if (!items.length) { tableMessage(tbody, 2, empty); return; }
  tbody.innerHTML = items.slice(0, RECENT).map((item) => `<tr>${cells(item)}</tr>`).join('');
}

async function loadRecent() {
  const [workspaces, users] = await Promise.allSettled([rpcCall('workspace.list'), rpcCall('user.list')]);
  if (workspaces.status === 'fulfilled') {
    cache.workspaces = workspaces.value || [];
    recentRows(byId('recent-workspaces'), cache.workspaces, 'No workspaces',
      (ws) => `<td class="fw-semibold">${escapeHtml(ws.name)}</td><td class="text-body-secondary text-end">${escapeHtml(formatTime(ws.created_at))}</td>`);
  }
  if (users.status === 'fulfilled') {
    cache.users = users.value || [];
    recentRows(byId('recent-users'), cache.users, 'No users',
      (u) => `<td class="fw-semibold">${escapeHtml(u.name)}</td><td class="text-body-secondary text-end">${escapeHtml(u.email || '')}</td>`);
  }
}

// The counts and the backend's health: the sidebar shows them on every tab.
export async function loadStats() {
  await Promise.allSettled([loadCounts(), loadHealth()]);
}

export function loadOverview() {
  return loadRecent();
}
