// The administration dashboard: wires the page, publishes the functions that
// its markup calls, and starts the refresh and the connection status widget.
import { onStatisticsChange } from './actions.js';
import { isBaseline } from '../shared/config.js';
import { configureDiagrams } from '../shared/diagrams.js';
import { ctxArchive, ctxDelete, ctxEdit, hideCtxMenu, initContextMenu, setContextHandlers, showCtxMenu } from './context-menu.js';
import { byId } from './dom.js';
import { initMdEditor, mdEditorCancel, mdEditorSave, mdInsert, openMdEditor, registerEditorMode } from './md-editor.js';
import { rpcCall } from './rpc.js';
import { config } from './state.js';
import { initTabs, refresh, setTabs, startRefreshing } from './tabs.js';
import { initTheme } from './theme.js';
import { archiveChannel, createChannel, deleteChannel, editChannel, findChannel, loadChannels, updateChannel } from './views/channels.js';
import {
  createDocumentInline, deleteDocument, documentEditorModes, editDocument, editDocumentFromPanel, expandDocumentDetail,
  initDocumentDialogs, loadDocuments, popoutDocument, showDocumentDetail, updateDocumentInline, upgradeToFullscreen,
} from './views/documents.js';
import {
  addGroupMember, createGroup, deleteGroup, editGroup, initGroupPanel, initGroups, loadGroups, onRightToggle,
  removeGroupMember, resolveGroupMembers, saveGroupRights, showGroupDetail, toggleEditGrpWorkspaces,
  toggleGrpWorkspaces, updateGroup,
} from './views/groups.js';
import { deleteMessage, findMessage, loadMessageChannels, loadMessages, sendMessage, updateMessage } from './views/messages.js';
import { loadOverview, loadStats } from './views/overview.js';
import { loadApiDocs } from './views/api-docs.js';
import { closeAllPanels, initPanels } from './views/panels.js';
import { delegateRows } from './views/rows.js';
import { fillSelectors } from './views/selectors.js';
import { createUser, deleteUser, editUser, loadUsers, updateUser } from './views/users.js';
import { createWorkspace, deleteWorkspace, editWorkspace, loadWorkspaces, updateWorkspace } from './views/workspaces.js';

const editMessage = (id) => {
  const message = findMessage(id);
  if (message) openMdEditor('message', id, '', message.content);
};

const ROW_ACTIONS = {
  workspace: { edit: editWorkspace, delete: deleteWorkspace },
  channel: {
    edit: editChannel,
    archive: archiveChannel,
    delete: deleteChannel,
    isArchived: (id) => Boolean(findChannel(id) && findChannel(id).archived_at),
  },
  user: { edit: editUser, delete: deleteUser },
  document: { open: showDocumentDetail, edit: editDocument, delete: deleteDocument },
  group: { open: showGroupDetail, edit: editGroup, delete: deleteGroup },
  message: { edit: editMessage, delete: deleteMessage, isDeleted: (id) => Boolean(findMessage(id) && findMessage(id).deleted_at) },
};

// Called by the page's markup.
Object.assign(window, {
  refreshAll: refresh,
  sendMessage, createWorkspace, updateWorkspace, createChannel, updateChannel, createUser, updateUser,
  ctxEdit, ctxArchive, ctxDelete, showCtxMenu,
  editWorkspace, deleteWorkspace, editChannel, archiveChannel, deleteChannel, editUser, deleteUser,
  openMdEditor, mdEditorSave, mdEditorCancel, mdInsert,
  createDocumentInline, updateDocumentInline, upgradeToFullscreen, editDocumentFromPanel, popoutDocument,
  showDocumentDetail, editDocument, deleteDocument, expandDocumentDetail,
  createGroup, updateGroup, toggleGrpWorkspaces, toggleEditGrpWorkspaces, addGroupMember, resolveGroupMembers,
  onRightToggle, saveGroupRights, showGroupDetail, editGroup, deleteGroup, removeGroupMember,
});

function wire() {
  for (const id of ['ws-table', 'ch-table', 'user-table', 'msg-list', 'doc-table', 'grp-table']) delegateRows(byId(id), ROW_ACTIONS, showCtxMenu);
  setContextHandlers(ROW_ACTIONS);
  initContextMenu();
  initMdEditor();
  registerEditorMode('message', (id, _title, text) => updateMessage(id, text));
  for (const [mode, save] of Object.entries(documentEditorModes)) registerEditorMode(mode, save);
  initPanels();
  initDocumentDialogs();
  initGroups();
  initGroupPanel();
  onStatisticsChange(loadStats);
  byId('ch-ws-select').addEventListener('change', loadChannels);
  byId('msg-ws-select').addEventListener('change', loadMessageChannels);
  byId('msg-ch-select').addEventListener('change', loadMessages);
  byId('msg-input').addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.isComposing) { event.preventDefault(); sendMessage(); }
  });
  fillSelectors();
  const loaders = {
    overview: loadOverview,
    workspaces: loadWorkspaces,
    channels: loadChannels,
    users: loadUsers,
    messages: loadMessages,
    documents: loadDocuments,
    groups: loadGroups,
    'api-docs': loadApiDocs,
  };
  setTabs(loaders, () => {
    hideCtxMenu();
    closeAllPanels();
  });
}

function start() {
  initTheme();
  if (isBaseline(window.location.search)) return;
  wire();
  initTabs();
  startRefreshing();
  if (typeof window.startConnectionStatusPoller === 'function') {
    window.startConnectionStatusPoller({
      healthUrl: `${config.BASE_PATH}/health`,
      pingFn: () => rpcCall('system.ping'),
      intervalMs: 5000,
    });
  }
}

// Before the diagram library's own start on load could draw anything.
configureDiagrams();

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
