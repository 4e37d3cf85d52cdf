// The full-screen markdown editor (mdEditorModal): source with line numbers,
// live preview, word count and caret position, toolbar insertions. Messages
// are edited here; each mode's save is registered by the view it belongs to.
import { byId, hideModal, showModal } from './dom.js';
import { renderMarkdown, renderMermaidBlocks } from './markdown.js';
import { showToast } from './toast.js';

const REDRAW_MS = 150;
const saveByMode = {};
let editor = { mode: null, id: null };
let redrawTimer = null;

const INSERTIONS = {
  heading: ['## ', ''],
  bold: ['**', '**'],
  italic: ['_', '_'],
  strikethrough: ['~~', '~~'],
  code: ['`', '`'],
  codeblock: ['```\n', '\n```'],
  quote: ['> ', ''],
  ul: ['- ', ''],
  ol: ['1. ', ''],
  checklist: ['- [ ] ', ''],
  link: ['[', '](url)'],
  image: ['![', '](url)'],
  hr: ['\n---\n', ''],
  table: ['\n| Header | Header |\n| ------ | ------ |\n| Cell   | Cell   |\n', ''],
  mermaid: ['```mermaid\ngraph TD\n    A[Start] --> B[End]\n```\n', ''],
};

// `save(id, title, text)` resolves true when the editor may close.
export function registerEditorMode(mode, save) {
  saveByMode[mode] = save;
}

export function wordCount(text) {
  const words = text.trim() ? text.trim().split(/\s+/).length : 0;
  return `${words} words, ${text.length} characters`;
}

function textarea() {
  return byId('md-editor-textarea');
}

function redraw() {
  const text = textarea().value;
  const preview = byId('md-editor-preview');
  preview.innerHTML = renderMarkdown(text);
  renderMermaidBlocks(preview);
  byId('md-editor-stats').textContent = wordCount(text);
  const lines = text.split('\n').length;
  byId('md-editor-lines').innerHTML = Array.from({ length: lines }, (_, i) => `<div>${i + 1}</div>`).join('');
}

function showCaret() {
  const area = textarea();
  const before = area.value.slice(0, area.selectionStart);
  const line = before.split('\n').length;
  const column = before.length - before.lastIndexOf('\n');
  byId('md-editor-cursor').textContent = `Ln ${line}, Col ${column}`;
}

function scheduleRedraw() {
  clearTimeout(redrawTimer);
  redrawTimer = setTimeout(redraw, REDRAW_MS);
}

// Replaces the selection through the browser's insertion command, so undo works.
function insert(prefix, suffix) {
  const area = textarea();
  area.focus();
  const { selectionStart: start, selectionEnd: end } = area;
  const selected = area.value.slice(start, end);
  const text = prefix + selected + suffix;
  if (!document.execCommand || !document.execCommand('insertText', false, text)) {
    area.setRangeText(text, start, end, 'end');
  }
  if (!selected && suffix) {
    const caret = start + prefix.length;
    area.setSelectionRange(caret, caret);
  }
  scheduleRedraw();
  showCaret();
}

export function mdInsert(kind) {
  const pair = INSERTIONS[kind];
  if (pair) insert(pair[0], pair[1]);
}

export function openMdEditor(mode, id, title, text) {
  editor = { mode, id };
  const titleField = byId('md-editor-title');
  titleField.hidden = mode === 'message';
  titleField.value = title || '';
  byId('md-editor-save-btn').textContent = mode === 'create' ? 'Create' : 'Save';
  textarea().value = text || '';
  redraw();
  showCaret();
  showModal('mdEditorModal', textarea());
}

export async function mdEditorSave() {
  const save = saveByMode[editor.mode];
  if (!save) {
    showToast(`Saving in ${editor.mode} mode is not available in this dashboard yet`, 'warning');
    return;
  }
  if (await save(editor.id, byId('md-editor-title').value, textarea().value)) editor = { mode: null, id: null };
}

export function mdEditorCancel() {
  hideModal('mdEditorModal');
  editor = { mode: null, id: null };
}

export function initMdEditor() {
  const area = textarea();
  if (!area) return;
  area.addEventListener('input', scheduleRedraw);
  area.addEventListener('click', showCaret);
  area.addEventListener('keyup', showCaret);
  area.addEventListener('scroll', () => { byId('md-editor-lines').scrollTop = area.scrollTop; });
  area.addEventListener('keydown', (event) => {
    if (event.key === 'Tab') { event.preventDefault(); insert('    ', ''); return; }
    if (!(event.ctrlKey || event.metaKey)) return;
    const kind = { b: 'bold', i: 'italic', k: 'link' }[event.key.toLowerCase()];
    if (kind) { event.preventDefault(); mdInsert(kind); }
  });
}
