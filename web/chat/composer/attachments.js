// Attachments of the two composers: the file chooser, uploads and the
// pending chips until the next send.
import { rpc } from '../core/rpc.js';
import { uploadCall } from './upload-call.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { fileNameHtml, plainFileName } from '../../shared/file-name.js';
import { sameId, toId } from '../util/ids.js';
import { composerFor, updateSendButton } from './composer.js';

const MAX_UPLOAD_BYTES = 26214400;

// Attachments.
// Opens the browser's file chooser. The input is never put into the page:
// a chooser that is cancelled leaves nothing behind.
export function showAttachmentPicker(target) {
  target = target === 'thread' ? 'thread' : 'main';
  const chooser = document.createElement('input');
  chooser.type = 'file';
  chooser.multiple = true;
  chooser.addEventListener('change', () => { uploadFiles(chooser.files, target); });
  chooser.click();
}

function readAsBase64(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result || '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => { reject(reader.error || new Error('read failed')); };
    reader.readAsDataURL(file);
  });
}

// Files on their way up, by composer: shown as chips with their progress.
const uploading = { main: [], thread: [] };
// Who waits for a composer's uploads to end: ({ failed }) => void, and
// whether one of them failed since the first of them began waiting.
const settleWaiters = { main: [], thread: [] };
const failedSince = { main: false, thread: false };

export const uploadsInFlight = (target) => uploading[target].length;

// Resolves once no file of the composer is on its way up, with `failed`
// when one of those it waited for was not uploaded.
export function uploadsSettled(target) {
  if (uploading[target].length === 0) return Promise.resolve({ failed: false });
  return new Promise((resolve) => { settleWaiters[target].push(resolve); });
}

function noteSettled(target, failed) {
  if (settleWaiters[target].length > 0 && failed) failedSince[target] = true;
  if (uploading[target].length > 0) return;
  const waiters = settleWaiters[target].splice(0);
  const result = { failed: failedSince[target] };
  failedSince[target] = false;
  waiters.forEach((resolve) => { resolve(result); });
}

// Uploads each file for the composer `target`, as the paperclip does.
export function uploadFiles(files, target) {
  Array.prototype.forEach.call(files || [], (file) => { uploadFile(file, target); });
}

async function uploadFile(file, target) {
  if (file.size > MAX_UPLOAD_BYTES) {
    showToast('File "' + file.name + '" too large (max 25MB)', 'error');
    return;
  }
  const entry = { filename: file.name, fraction: 0 };
  uploading[target].push(entry);
  renderPendingAttachments(target);
  let failed = false;
  try {
    const params = { filename: file.name, data: await readAsBase64(file), mime_type: file.type || 'application/octet-stream' };
    if (state.currentWorkspace) params.workspace_id = state.currentWorkspace.id;
    const attachment = await uploadCall(params, (fraction) => {
      entry.fraction = fraction;
      const bar = document.querySelector('[data-upload-chip="' + target + '"] progress[data-index="' + uploading[target].indexOf(entry) + '"]');
      if (bar) bar.value = fraction;
    });
    if (!attachment || attachment.id == null) throw new Error('no attachment');
    const list = target === 'thread' ? state.threadPendingAttachments : state.pendingAttachments;
    list.push(attachment);
  } catch (err) {
    failed = true;
    // A 413 from the router, this service or the backend: the file is above a limit of theirs.
    // A 503: the service holds all the uploads it takes at once (this user's among them).
    const status = err instanceof Error ? err.message : '';
    const text = status === 'HTTP 413' ? 'File "' + file.name + '" too large for the server'
      : status === 'HTTP 503' ? 'Server busy: "' + file.name + '" was not uploaded, try again in a moment'
        : 'Failed to upload "' + file.name + '"';
    showToast(text, 'error');
  } finally {
    uploading[target] = uploading[target].filter((e) => e !== entry);
    renderPendingAttachments(target);
    updateSendButton(target);
    noteSettled(target, failed);
  }
}

export function renderPendingAttachments(target) {
  const c = composerFor(target);
  let row = $(c.rowId);
  const inFlight = uploading[target] || [];
  if (c.pending.length === 0 && inFlight.length === 0) { if (row) row.remove(); return; }
  if (!row) {
    const box = c.input ? c.input.closest('.composer') : null;
    if (!box) return;
    row = document.createElement('div');
    row.id = c.rowId;
    row.className = 'pending-attachments';
    box.insertBefore(row, box.firstChild);
  }
  row.innerHTML = c.pending.map((a) => {
    return '<span class="attachment-chip"><i class="bi bi-paperclip" aria-hidden="true"></i> ' + fileNameHtml(a.filename) +
      ' <button type="button" class="chip-remove" data-action="remove-pending" data-target="' + target +
      '" data-attachment-id="' + toId(a.id) + '" title="Remove" aria-label="Remove ' + escapeHtml(plainFileName(a.filename)) +
      '">×</button></span>';
  }).join('') + inFlight.map((e, i) => {
    return '<span class="attachment-chip uploading" data-upload-chip="' + target + '"><i class="bi bi-upload" aria-hidden="true"></i> ' +
      fileNameHtml(e.filename) + ' <progress max="1" value="' + e.fraction + '" data-index="' + i +
      '" aria-label="Uploading ' + escapeHtml(plainFileName(e.filename)) + '"></progress></span>';
  }).join('');
}

function removePendingFrom(target, attachmentId) {
  const list = target === 'thread' ? state.threadPendingAttachments : state.pendingAttachments;
  let index = -1;
  for (let i = 0; i < list.length; i++) if (sameId(list[i].id, attachmentId)) { index = i; break; }
  if (index === -1) return Promise.resolve();
  const removed = list.splice(index, 1)[0];
  renderPendingAttachments(target);
  updateSendButton(target);
  return rpc('attachment.delete', { id: removed.id }).catch(() => {
    showToast('Couldn\u2019t remove \u201c' + plainFileName(removed.filename) +
      '\u201d right now \u2014 will be cleaned up automatically', 'error');
  });
}

export function removePendingAttachment(attachmentId) { return removePendingFrom('main', attachmentId); }

export function removeThreadPendingAttachment(attachmentId) { return removePendingFrom('thread', attachmentId); }
