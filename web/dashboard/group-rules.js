// Pure rules of the groups tab: the search, the workspace column and the
// rights sent to "group.rights.set".

export const RIGHTS = ['admin', 'workspace_manage', 'channel_manage', 'workspace_admin', 'group_manage'];
export const SCOPED_RIGHTS = ['channel_manage', 'workspace_admin'];

// Name or description containing the search text, ignoring case.
export function groupMatches(group, search) {
  const needle = String(search ?? '').trim().toLowerCase();
  if (!needle) return true;
  return [group.name, group.description].some((text) => String(text ?? '').toLowerCase().includes(needle));
}

// The workspaces' names (or ids when unknown) joined by ", "; '' for a global group.
export function workspaceNames(ids, workspaces) {
  return (ids || []).map((id) => {
    const ws = (workspaces || []).find((w) => w.id === id);
    return ws ? ws.name : String(id);
  }).join(', ');
}

// Every ticked right; the scoped ones with their workspaces, the others with none.
export function rightsToSave(ticked, workspacesOf) {
  return RIGHTS.filter((right) => ticked.includes(right))
    .map((right) => ({ right, workspace_ids: SCOPED_RIGHTS.includes(right) ? workspacesOf(right) : [] }));
}
