// The workspace's canvases. The list is kept in the store for the picker.
// PLACEHOLDERS: the sidebar list, creating, opening and the canvas picker.
import { placeholder } from '../dialogs/placeholders.js';
import { rpc } from '../rpc.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { closeOverlay } from '../ui/overlay.js';

export function loadCanvases() {
  const ws = state.currentWorkspace;
  if (!ws) return Promise.resolve();
  return rpc('canvas.list', { workspace_id: ws.id }).then(function (list) {
    if (state.currentWorkspace === ws) state.canvases = Array.isArray(list) ? list : [];
  }).catch(function () { state.canvases = []; });
}

export function createCanvas() { placeholder('New canvas'); }
export function openCanvas() { placeholder('Open canvas'); }
export function showCanvasPicker() { placeholder('Canvas picker'); }
export function hideCanvasPicker() {
  const modal = $('canvas-picker-modal');
  if (modal && !modal.hidden) closeOverlay(modal);
}
export function filterCanvasPicker() { /* placeholder: no canvas picker yet */ }
