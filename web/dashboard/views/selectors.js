// The workspace, channel and user selectors of the tabs, refilled from the
// lists they show.
import { fillSelect } from '../dom.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';

const WORKSPACE_SELECTS = ['ch-ws-select', 'msg-ws-select', 'doc-ws-select', 'grp-ws-select'];

export function fillWorkspaceSelectors(workspaces) {
  for (const id of WORKSPACE_SELECTS) fillSelect(id, workspaces, (ws) => ws.name);
}

export function fillUserSelector(users) {
  fillSelect('msg-user-select', users, (u) => u.name);
}

// Both lists at start; each failure leaves its selectors as they are.
export async function fillSelectors() {
  await Promise.allSettled([
    rpcCall('workspace.list').then((list) => { cache.workspaces = list || []; fillWorkspaceSelectors(cache.workspaces); }),
    rpcCall('user.list').then((list) => { cache.users = list || []; fillUserSelector(cache.users); }),
  ]);
}
