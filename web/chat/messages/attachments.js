// Attachments shown in messages: image previews and downloads.
import { rpc } from '../core/rpc.js';
import { logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { toId } from '../util/ids.js';
import { plainFileName } from '../../shared/file-name.js';

export function loadAttachmentPreviews(root) {
  const imgs = root.querySelectorAll ? root.querySelectorAll('img.attachment-preview[data-preview-id]') : [];
  if (imgs.length === 0) return;
  setTimeout(() => {
    Array.prototype.forEach.call(imgs, (img) => {
      const id = toId(img.getAttribute('data-preview-id'));
      img.removeAttribute('data-preview-id');
      rpc('attachment.get', { id: id, include_data: true }).then((a) => {
        if (!a || typeof a.data !== 'string') return;
        const mime = /^image\/[\w.+-]+$/.test(a.mime_type || '') ? a.mime_type : 'application/octet-stream';
        img.src = 'data:' + mime + ';base64,' + a.data;
      }).catch((err) => { logError('Preview failed:', err); });
    });
  }, 100);
}

export async function downloadAttachment(attachmentId) {
  try {
    const a = await rpc('attachment.get', { id: toId(attachmentId), include_data: true });
    if (!a || typeof a.data !== 'string') throw new Error('no data');
    const bytes = atob(a.data);
    const buf = new Uint8Array(bytes.length);
    for (let i = 0; i < bytes.length; i++) buf[i] = bytes.charCodeAt(i);
    const url = URL.createObjectURL(new Blob([buf], { type: a.mime_type || 'application/octet-stream' }));
    const link = document.createElement('a');
    link.href = url;
    link.download = plainFileName(a.filename);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => { URL.revokeObjectURL(url); }, 1000);
  } catch {
    showToast('Download failed', 'error');
  }
}
