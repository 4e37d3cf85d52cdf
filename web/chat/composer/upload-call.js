// "attachment.upload" with progress: the same JSON-RPC call as rpc(), over
// XMLHttpRequest, whose upload reports how much of the body has gone out.
import { authorization, rpcUrl } from '../core/rpc.js';
import { noteReachable } from '../core/connectivity.js';

// A 25 MiB file is about 35 MB on the wire; on a slow link that takes a while.
export const UPLOAD_TIMEOUT_MS = 10 * 60 * 1000;

let nextId = 1;

// `onProgress(fraction)` hears 0..1 as the body goes out.
export function uploadCall(params, onProgress) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', rpcUrl());
    xhr.timeout = UPLOAD_TIMEOUT_MS;
    xhr.setRequestHeader('Content-Type', 'application/json');
    for (const [name, value] of Object.entries(authorization())) xhr.setRequestHeader(name, value);
    xhr.upload.onprogress = (e) => { if (e.lengthComputable && onProgress) onProgress(e.loaded / e.total); };
    xhr.onerror = () => { noteReachable(false); reject(new TypeError('network error')); };
    xhr.ontimeout = () => { reject(new Error('no answer within ' + UPLOAD_TIMEOUT_MS / 1000 + ' s')); };
    xhr.onload = () => {
      let reply;
      try { reply = JSON.parse(xhr.responseText); } catch { reject(new Error('HTTP ' + xhr.status)); return; }
      noteReachable(true);
      if (reply && reply.error) { reject(new Error(String(reply.error.message || 'upload refused'))); return; }
      resolve(reply ? reply.result : undefined);
    };
    xhr.send(JSON.stringify({ jsonrpc: '2.0', id: 'upload-' + nextId++, method: 'attachment.upload', params: params }));
  });
}
