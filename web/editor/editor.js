// The editor for one chat message: source and preview, toolbar insertions,
// keys, saving with message.update and handing the text back to the chat tab.
import { readRpcPath } from '../shared/config.js';
import { byId, errorText } from '../shared/dom.js';
import { createRpc } from '../shared/http.js';
import { caretAfter, INSERTIONS } from './insertions.js';
import { previewHtml } from './preview.js';
import { inputKey, resultKey, storageGet, storageRemove, storageSet } from './storage.js';

const RPC_TIMEOUT_MS = 15000;
const CLOSE_AFTER_SAVE_MS = 600;

export const createEditor = (messageId) => {
  const source = byId('editor-source');
  const preview = byId('editor-preview');
  const status = byId('editor-status');
  const saveButton = byId('save-btn');
  const rpcCall = createRpc({ url: () => readRpcPath(document), timeoutMs: RPC_TIMEOUT_MS });

  const setStatus = (text, kind) => {
    status.textContent = text;
    status.className = `editor-status${kind ? ` ${kind}` : ''}`;
  };

  const updatePreview = () => {
    preview.innerHTML = previewHtml(source.value);
    setStatus('Ready');
  };

  // Through the browser's insertion command, so undo works.
  const ins = (type) => {
    const pair = INSERTIONS[type];
    if (!pair) return;
    const { selectionStart: start, selectionEnd: end } = source;
    const text = pair[0] + source.value.slice(start, end) + pair[1];
    source.focus();
    if (!document.execCommand('insertText', false, text)) source.setRangeText(text, start, end, 'end');
    const caret = start === end ? caretAfter(type, start) : null;
    if (caret !== null) source.setSelectionRange(caret, caret);
    updatePreview();
  };

  const saveEdit = async () => {
    if (!messageId) return;
    const content = source.value.trim();
    if (!content) {
      setStatus('Message cannot be empty.', 'err');
      return;
    }
    saveButton.disabled = true;
    setStatus('Saving…');
    try {
      await rpcCall('message.update', { id: messageId, content });
    } catch (error) {
      setStatus(`Error: ${errorText(error)}`, 'err');
      saveButton.disabled = false;
      return;
    }
    storageSet(resultKey(messageId), content);
    storageRemove(inputKey(messageId));
    setStatus('Saved! Closing…', 'ok');
    setTimeout(() => window.close(), CLOSE_AFTER_SAVE_MS);
  };

  const cancelEdit = () => {
    storageRemove(inputKey(messageId));
    window.close();
  };

  const onKey = (event) => {
    const modifier = event.ctrlKey || event.metaKey;
    const save = modifier && (event.key === 'Enter' || event.key === 's' || event.key === 'S');
    if (event.key !== 'Escape' && !save) return;
    event.preventDefault();
    if (save) saveEdit();
    else cancelEdit();
  };

  const start = () => {
    if (!messageId) {
      setStatus('No message ID — this tab can be closed.', 'err');
      saveButton.disabled = true;
      return;
    }
    source.value = storageGet(inputKey(messageId)) || '';
    updatePreview();
    source.focus();
    source.setSelectionRange(source.value.length, source.value.length);
  };

  return { saveEdit, cancelEdit, ins, updatePreview, onKey, start };
};
