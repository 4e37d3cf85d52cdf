// The workspace's canvases: the sidebar list (reloaded when another tab says
// a canvas changed), its context menu, creating and opening canvases, and
// the picker that inserts a canvas card into a composer.
import { composerFor, insertAtCaret, updateSendButton } from '../composer/composer.js';
import { BASE } from '../core/config.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { confirmAction } from '../ui/confirm.js';
import { addCanvas, removeCanvas, setCanvases } from '../data/canvases.js';
import { $, logError } from '../ui/dom.js';
import { openMenu } from '../ui/menu.js';
import { closeOverlay, trapFocus } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { relativeAge } from '../util/format.js';
import { sameId, toId } from '../util/ids.js';

const CHANNEL_NAME = 'vorn-collab-canvas';

let broadcast = null;
let pickerTarget = 'main';

function message(err) { return err && err.message ? err.message : String(err); }

export async function loadCanvases() {
  const ws = state.currentWorkspace;
  listenForChanges();
  if (!ws) return;
  try {
    const list = await rpc('canvas.list', { workspace_id: ws.id });
    if (state.currentWorkspace === ws) setCanvases(list);
  } catch {
    setCanvases([]);
  }
  renderCanvasList();
}

// Another tab saved or deleted a canvas: reload the list.
function listenForChanges() {
  if (broadcast || typeof BroadcastChannel === 'undefined') return;
  broadcast = new BroadcastChannel(CHANNEL_NAME);
  broadcast.onmessage = (e) => {
    if (e.data && e.data.type === 'canvas.changed') loadCanvases();
  };
}

// Tells the other tabs that the list changed (a tab does not hear itself).
function announceChange() {
  if (broadcast) broadcast.postMessage({ type: 'canvas.changed' });
}

// Stops listening (sign-out).
export function stopCanvasListener() {
  if (broadcast) broadcast.close();
  broadcast = null;
}

export function renderCanvasList() {
  const list = $('canvas-list');
  if (!list) return;
  const me = state.currentUser;
  list.innerHTML = state.canvases.map((c) => {
    const mine = me && sameId(c.created_by, me.id);
    const meta = [mine ? '' : c.creator_name, relativeAge(c.updated_at)].filter(Boolean).join(' · ');
    return '<li class="channel-item canvas-item" data-canvas-id="' + toId(c.id) + '">' +
      '<button type="button" class="channel-open" data-canvas-open="' + toId(c.id) + '">' +
      '<i class="bi ' + (mine ? 'bi-file-earmark-text' : 'bi-file-earmark-person') + '" aria-hidden="true"></i>' +
      '<span class="channel-name">' + escapeHtml(c.title || 'Untitled canvas') + '</span>' +
      (meta ? '<span class="canvas-item-meta">' + escapeHtml(meta) + '</span>' : '') + '</button></li>';
  }).join('');
  if (!list.dataset.wired) {
    list.dataset.wired = '1';
    list.addEventListener('click', (e) => {
      const row = e.target.closest('[data-canvas-open]');
      if (row) openCanvas(toId(row.getAttribute('data-canvas-open')));
    });
    list.addEventListener('contextmenu', (e) => {
      const row = e.target.closest('[data-canvas-id]');
      if (!row) return;
      e.stopPropagation();
      showCanvasMenu(e, toId(row.getAttribute('data-canvas-id')));
    });
  }
}

export function canvasUrl(id) {
  return BASE + '/canvas/' + toId(id);
}

export function openCanvas(id) {
  window.open(canvasUrl(id), '_blank', 'noopener');
}

function showCanvasMenu(event, id) {
  const canvas = state.canvases.find((c) => { return sameId(c.id, id); });
  if (!canvas) return;
  const items = [
    { action: 'open', icon: 'bi-box-arrow-up-right', text: 'Open' },
    { action: 'copy', icon: 'bi-link-45deg', text: 'Copy link' },
  ];
  if (state.currentUser && sameId(canvas.created_by, state.currentUser.id)) {
    items.push({ divider: true }, { action: 'delete', icon: 'bi-trash', text: 'Delete', danger: true });
  }
  openMenu(event, {
    id: 'canvas-context-menu',
    label: 'Canvas actions',
    items,
    onPick: (what) => {
      if (what === 'open') openCanvas(id);
      else if (what === 'copy') copyLink(id);
      else if (what === 'delete') deleteCanvas(canvas);
    },
  });
}

async function copyLink(id) {
  const link = window.location.origin + canvasUrl(id);
  try {
    await navigator.clipboard.writeText(link);
    showToast('Link copied');
  } catch (err) {
    logError('Copying the link failed:', err);
    showToast('Could not copy the link', 'error');
  }
}

async function deleteCanvas(canvas) {
  if (!(await confirmAction('Delete "' + (canvas.title || 'Untitled') + '"?', { confirmLabel: 'Delete', danger: true }))) return;
  try {
    await rpc('canvas.delete', { id: canvas.id });
    removeCanvas(canvas.id);
    renderCanvasList();
    announceChange();
    showToast('Canvas deleted');
  } catch (err) {
    showToast('Delete failed: ' + message(err), 'error');
  }
}

async function newCanvas() {
  const ws = state.currentWorkspace;
  if (!ws || !state.currentUser) throw new Error('No workspace open');
  const canvas = await rpc('canvas.create', { workspace_id: ws.id, title: 'Untitled canvas', created_by: state.currentUser.id });
  addCanvas(canvas);
  renderCanvasList();
  announceChange();
  return canvas;
}

export async function createCanvas() {
  // The tab opens now, while the click still counts as a user gesture.
  const tab = window.open('', '_blank');
  try {
    const canvas = await newCanvas();
    if (tab) { tab.opener = null; tab.location.href = canvasUrl(canvas.id); } else openCanvas(canvas.id);
  } catch (err) {
    if (tab) tab.close();
    showToast('Failed to create canvas: ' + message(err), 'error');
  }
}

export function showCanvasPicker(target) {
  const modal = $('canvas-picker-modal');
  if (!modal) return;
  pickerTarget = target === 'thread' ? 'thread' : 'main';
  const search = $('canvas-picker-search');
  if (search) search.value = '';
  modal.hidden = false;
  filterCanvasPicker('');
  if (!modal.dataset.wired) {
    modal.dataset.wired = '1';
    $('canvas-picker-list').addEventListener('click', onPickerClick);
  }
  trapFocus(modal);
  if (search) search.focus();
}

export function hideCanvasPicker() {
  const modal = $('canvas-picker-modal');
  if (modal && !modal.hidden) closeOverlay(modal);
}

export function filterCanvasPicker(text) {
  const list = $('canvas-picker-list');
  if (!list) return;
  const query = String(text || '').trim().toLowerCase();
  const matches = state.canvases.filter((c) => { return String(c.title || '').toLowerCase().includes(query); });
  list.innerHTML = '<button type="button" class="dialog-row canvas-pick" data-pick="new">' +
    '<i class="bi bi-plus-lg" aria-hidden="true"></i> Create new canvas</button>' +
    (matches.length === 0 ? '<div class="dialog-empty">No canvases found</div>' : matches.map((c) => {
      return '<button type="button" class="dialog-row canvas-pick" data-pick="' + toId(c.id) + '">' +
        '<i class="bi bi-file-earmark-text" aria-hidden="true"></i> ' + escapeHtml(c.title || 'Untitled canvas') + '</button>';
    }).join(''));
}

async function onPickerClick(e) {
  const row = e.target.closest('[data-pick]');
  if (!row) return;
  const pick = row.getAttribute('data-pick');
  if (pick !== 'new') { insertCanvas(toId(pick)); return; }
  try {
    insertCanvas((await newCanvas()).id);
  } catch (err) {
    showToast('Failed to create canvas: ' + message(err), 'error');
  }
}

function insertCanvas(id) {
  const target = pickerTarget;
  hideCanvasPicker();
  const composer = composerFor(target);
  if (!composer.input) return;
  insertAtCaret(composer.input, '[canvas:' + toId(id) + ']');
  updateSendButton(target);
}
