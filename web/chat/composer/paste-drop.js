// Files pasted into a composer or dropped on the channel view or the thread
// panel are uploaded as if chosen with the paperclip.
import { pastedName } from '../util/pasted-name.js';
import { uploadFiles } from './attachments.js';

function renamed(file) {
  const name = pastedName(file);
  return name === file.name ? file : new File([file], name, { type: file.type, lastModified: file.lastModified });
}

export function onComposerPaste(e, target) {
  const files = e.clipboardData ? Array.from(e.clipboardData.files || []) : [];
  if (files.length === 0) return;
  e.preventDefault();
  uploadFiles(files.map(renamed), target);
}

const carriesFiles = (e) => !!(e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files'));

export function onDragOver(e) {
  if (!carriesFiles(e)) return;
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
}

export function onDrop(e, target) {
  if (!carriesFiles(e)) return;
  e.preventDefault();
  uploadFiles(e.dataTransfer.files, target);
}
