// The documents tab: the documents of the chosen workspace, the side panel
// with a long document's excerpt, the inline dialogs with live preview and
// the document modes of the full-screen editor.
import { runAction } from '../actions.js';
import { byId, confirmed, hideModal, setValue, showModal, tableMessage, valueOf } from '../dom.js';
import { excerptOf } from '../excerpt.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../format.js';
import { renderMarkdown, renderMermaidBlocks } from '../markdown.js';
import { openMdEditor } from '../md-editor.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';
import { showToast } from '../toast.js';
import { closePanel, isPanelOpen, openPanel } from './panels.js';
import { actionCell, rowOpen, timeCell } from './rows.js';
import { loadTable } from './table.js';

const COLUMNS = 4;
const UPGRADE_DELAY_MS = 300;
// The document in the side panel and whether it shows whole.
let shown = { id: null, doc: null, expanded: false };

function authorName(id) {
  if (id === null || id === undefined || id === '') return '-';
  const user = cache.users.find((u) => u.id === id);
  return user ? user.name : String(id);
}

function row(doc) {
  return `${rowOpen('document', doc.id)}<td><strong>${escapeHtml(doc.title || '(untitled)')}</strong></td>`
    + `<td>${escapeHtml(authorName(doc.created_by))}</td>${timeCell(doc.created_at)}`
    + `${actionCell(['edit', 'delete'], doc.title || 'document')}</tr>`;
}

function chosenWorkspace() {
  const value = valueOf('doc-ws-select');
  return value ? Number(value) : null;
}

export function loadDocuments() {
  const ws = chosenWorkspace();
  if (!ws) {
    tableMessage(byId('doc-table'), COLUMNS, 'Select a workspace first');
    return Promise.resolve();
  }
  return loadTable({
    name: 'documents', method: 'document.list', params: { workspace_id: ws }, tbody: 'doc-table', columns: COLUMNS,
    empty: 'No documents in this workspace', row, stillWanted: () => chosenWorkspace() === ws,
  });
}

function renderInto(element, text) {
  element.innerHTML = renderMarkdown(text);
  renderMermaidBlocks(element);
}

function drawPanelBody() {
  const body = byId('doc-detail-body');
  const content = shown.doc.content || '';
  const excerpt = shown.expanded ? null : excerptOf(content);
  renderInto(body, excerpt ?? content);
  if (excerpt === null && !excerptOf(content)) return;
  const toggle = document.createElement('button');
  toggle.type = 'button';
  toggle.className = 'btn btn-sm btn-outline-secondary mt-2 doc-expand';
  toggle.textContent = shown.expanded ? 'Show less' : 'Show more';
  toggle.addEventListener('click', () => expandDocumentDetail(!shown.expanded));
  body.append(toggle);
}

export function expandDocumentDetail(expanded = true) {
  if (!shown.doc) return;
  shown.expanded = expanded;
  drawPanelBody();
}

export async function showDocumentDetail(id) {
  let doc;
  try {
    doc = await rpcCall('document.get', { id, include_content: true });
  } catch (error) {
    showToast(`Error loading document: ${error.message}`, 'error');
    return;
  }
  shown = { id, doc, expanded: false };
  byId('doc-detail-title').textContent = doc.title || 'Document';
  byId('doc-detail-meta').textContent = `Author: ${authorName(doc.created_by)} · Created: ${formatTime(doc.created_at)}`;
  drawPanelBody();
  openPanel('doc-detail-panel');
}

export function closeDocumentDetail() {
  shown = { id: null, doc: null, expanded: false };
  closePanel('doc-detail-panel');
}

// The inline dialogs' previews follow every keystroke.
function livePreview(source, preview) {
  const area = byId(source);
  if (area) area.addEventListener('input', () => renderInto(byId(preview), area.value));
}

export function initDocumentDialogs() {
  livePreview('new-doc-content', 'new-doc-preview');
  livePreview('edit-doc-content', 'edit-doc-preview');
  byId('doc-ws-select').addEventListener('change', loadDocuments);
}

function fillEditDialog(doc) {
  setValue('edit-doc-id', doc.id);
  setValue('edit-doc-title', doc.title);
  setValue('edit-doc-content', doc.content);
  renderInto(byId('edit-doc-preview'), doc.content || '');
  showModal('editDocModal');
}

export async function editDocument(id) {
  try {
    fillEditDialog(await rpcCall('document.get', { id, include_content: true }));
  } catch (error) {
    showToast(`Error loading document: ${error.message}`, 'error');
  }
}

export function editDocumentFromPanel() {
  if (shown.doc) fillEditDialog(shown.doc);
}

export function popoutDocument() {
  if (shown.doc) openMdEditor('edit', shown.id, shown.doc.title, shown.doc.content);
}

// The title field of the dialog saving: the full-screen editor's or the inline one's.
function titleGiven(title, modal, inlineField) {
  if (title.trim()) return true;
  const field = modal === 'mdEditorModal' ? 'md-editor-title' : inlineField;
  showToast('Title is required', 'warning');
  if (byId(field)) byId(field).focus();
  return false;
}

function afterChange(id) {
  if (id !== undefined && shown.id === id && isPanelOpen('doc-detail-panel')) showDocumentDetail(id);
  return loadDocuments();
}

async function createDocument(title, content, modal) {
  if (!titleGiven(title, modal, 'new-doc-title')) return false;
  const ws = chosenWorkspace();
  if (!ws) { showToast('Select a workspace first', 'warning'); return false; }
  return runAction(() => rpcCall('document.create', { workspace_id: ws, title, content }), {
    done: 'Document created', modal, reload: () => afterChange(), stats: true,
  });
}

async function updateDocument(id, title, content, modal) {
  if (!titleGiven(title, modal, 'edit-doc-title')) return false;
  return runAction(() => rpcCall('document.update', { id, title, content }), {
    done: 'Document updated', modal, reload: () => afterChange(id), stats: true,
  });
}

export async function createDocumentInline() {
  const done = await createDocument(valueOf('new-doc-title'), valueOf('new-doc-content'), 'createDocModal');
  if (done) {
    setValue('new-doc-title', '');
    setValue('new-doc-content', '');
    byId('new-doc-preview').innerHTML = '';
  }
}

export function updateDocumentInline() {
  return updateDocument(Number(valueOf('edit-doc-id')), valueOf('edit-doc-title'), valueOf('edit-doc-content'), 'editDocModal');
}

// From an inline dialog to the full-screen editor, with what was typed.
export function upgradeToFullscreen(mode) {
  const prefix = mode === 'create' ? 'new' : 'edit';
  const id = mode === 'create' ? null : Number(valueOf('edit-doc-id'));
  const title = valueOf(`${prefix}-doc-title`);
  const text = valueOf(`${prefix}-doc-content`);
  hideModal(mode === 'create' ? 'createDocModal' : 'editDocModal');
  setTimeout(() => openMdEditor(mode, id, title, text), UPGRADE_DELAY_MS);
}

// The full-screen editor's document modes; true closes the editor.
export const documentEditorModes = {
  create: (_id, title, text) => createDocument(title, text, 'mdEditorModal'),
  edit: (id, title, text) => updateDocument(id, title, text, 'mdEditorModal'),
};

export async function deleteDocument(id) {
  if (!(await confirmed('Delete this document?', 'Delete'))) return undefined;
  return runAction(() => rpcCall('document.delete', { id }), {
    done: 'Document deleted',
    reload: () => { if (shown.id === id) closeDocumentDetail(); return loadDocuments(); },
    stats: true,
  });
}
