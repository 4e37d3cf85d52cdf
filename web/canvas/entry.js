// The canvas page (/canvas/<id>), bundled into the served js/canvas.js: one
// canvas's title and body in a rich-text editor (the editor bundle's global
// `CollabEditor`), loaded with "canvas.get" and saved with "canvas.update" a
// moment after the last edit. A save names the version it edits, so none
// overwrites another person's save unseen (sync.js); the page follows saves
// made elsewhere through its own live socket (live.js). After a save or a
// delete the other tabs of this browser hear {"type":"canvas.changed"} on the
// "vorn-collab-canvas" channel.
//
// Values reach the page only through DOM properties (value, textContent);
// the stored markdown is rendered by marked and sanitised by DOMPurify
// before the editor parses it into its own schema.
import { byId, errorText } from '../shared/dom.js';
import { followTheme } from '../shared/theme.js';
import { sanitizeHtml } from '../shared/sanitize.js';
import { readBasePath } from '../shared/config.js';
import { createAutosave } from './autosave.js';
import { confirmAction } from './confirm.js';
import { followCanvas } from './live.js';
import { htmlForEditor, toMarkdown } from './markdown.js';
import { rpc } from './rpc.js';
import { createSync } from './sync.js';
import { showToast } from './toast.js';
import { wireToolbar } from './toolbar.js';

const SAVE_DELAY_MS = 1000;
const CHANNEL_NAME = 'vorn-collab-canvas';
const USER_KEY = 'vorn-collab-user-id';
const STATUS_TEXT = { pending: 'Unsaved changes', saving: 'Saving…', saved: 'Saved', failed: 'Save failed' };

const $ = byId;
const message = errorText;

function canvasIdFromPath() {
  const match = /\/canvas\/(\d{1,18})\/?$/.exec(window.location.pathname);
  return match ? Number(match[1]) : null;
}

function announceChange() {
  if (typeof BroadcastChannel === 'undefined') return;
  const channel = new BroadcastChannel(CHANNEL_NAME);
  channel.postMessage({ type: 'canvas.changed' });
  channel.close();
}

function setStatus(text, failed) {
  const status = $('canvas-status');
  status.textContent = text;
  status.classList.toggle('err', !!failed);
}

function setPageTitle(title) {
  document.title = (title || 'Untitled canvas') + ' — Vorn Collab';
}

// Replaces the editor with a notice (a missing canvas, a deleted one).
function showNotice(heading, text, retry) {
  $('canvas-toolbar').hidden = true;
  $('canvas-title').disabled = true;
  $('canvas-delete').hidden = true;
  const body = $('canvas-body');
  body.replaceChildren();
  const box = document.createElement('div');
  box.className = 'canvas-notice';
  const h = document.createElement('h2');
  h.textContent = heading;
  const p = document.createElement('p');
  p.textContent = text;
  box.append(h, p);
  if (retry) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'btn';
    button.textContent = 'Retry';
    button.addEventListener('click', () => { window.location.reload(); });
    box.append(button);
  }
  body.append(box);
}

function markdownToHtml(markdown) {
  return sanitizeHtml(htmlForEditor(window.marked.parse(String(markdown || ''))));
}

function createEditor(element, html) {
  const { Editor, StarterKit } = window.CollabEditor;
  return new Editor({
    element,
    content: html,
    // Spaces as stored: the markdown keeps a person's runs of spaces and tabs.
    parseOptions: { preserveWhitespace: true },
    extensions: [StarterKit.configure({ underline: false, link: { openOnClick: false, autolink: true } })],
    editorProps: { attributes: { 'aria-label': 'Canvas content', role: 'textbox', 'aria-multiline': 'true' } },
  });
}

// The signed-in user's id: the router's identity, else (development mode)
// the chat client's stored choice.
async function currentUser() {
  try {
    const me = await rpc('user.me');
    if (me && me.authenticated && me.user) return me.user;
  } catch (err) { /* no identity: fall back to the stored choice */ }
  let stored = null;
  try { stored = window.localStorage.getItem(USER_KEY); } catch { /* storage unavailable: none stored */ }
  return stored && /^\d+$/.test(stored) ? { id: Number(stored) } : null;
}

async function start() {
  const id = canvasIdFromPath();
  if (id === null) { showNotice('Canvas not found', 'This address names no canvas.'); return; }
  let canvas, user;
  try {
    [canvas, user] = await Promise.all([rpc('canvas.get', { id }), currentUser()]);
  } catch (err) {
    setStatus('');
    showNotice('Could not open this canvas', message(err), true);
    return;
  }

  const titleInput = $('canvas-title');
  titleInput.value = canvas.title || '';
  titleInput.disabled = false;
  setPageTitle(canvas.title);
  const editor = createEditor($('canvas-editor'), markdownToHtml(canvas.content));

  let autosave = null;
  const sync = createSync({
    id,
    me: user,
    call: rpc,
    // What is on screen when the save starts; later edits go with the next one.
    screen: () => ({ title: titleInput.value.trim(), content: toMarkdown(editor.getJSON()) }),
    show: (c) => {
      titleInput.value = c.title || '';
      setPageTitle(c.title);
      editor.commands.setContent(markdownToHtml(c.content), { emitUpdate: false, parseOptions: { preserveWhitespace: true } });
    },
    autosave: () => autosave,
    status: setStatus,
  }, canvas);
  autosave = createAutosave({
    delayMs: SAVE_DELAY_MS,
    save: async () => {
      await sync.save();
      announceChange();
    },
    onState: (state, error) => {
      // A save refused for someone else's: the notice over the editor says so.
      if (state === 'failed' && error && error.conflict) return;
      setStatus(STATUS_TEXT[state], state === 'failed');
      if (state === 'failed') showToast('Failed to save canvas: ' + message(error), 'error');
    },
  });
  // Saves made elsewhere: live for everyone, and from this browser's other tabs.
  const stopFollowing = followCanvas({
    base: readBasePath(),
    userId: user ? user.id : null,
    canvasId: id,
    onUpdated: sync.heardSave,
    onOpen: () => { sync.check().catch(() => { /* the next save finds out */ }); },
    onPoll: () => { sync.poll().catch(() => { /* asked again at the next poll */ }); },
  });
  if (typeof BroadcastChannel !== 'undefined') {
    new BroadcastChannel(CHANNEL_NAME).onmessage = (e) => {
      if (e.data && e.data.type === 'canvas.changed') sync.check().catch(() => { /* gone or unreachable: the next save says */ });
    };
  }
  editor.on('update', () => { autosave.changed(); });
  titleInput.addEventListener('input', () => { setPageTitle(titleInput.value.trim()); autosave.changed(); });
  titleInput.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); editor.commands.focus('end'); }
  });
  document.addEventListener('keydown', (e) => {
    if ((e.ctrlKey || e.metaKey) && (e.key === 's' || e.key === 'S')) { e.preventDefault(); autosave.flush(); }
  });
  // Leaving with unsaved changes asks first.
  window.addEventListener('beforeunload', (e) => {
    if (autosave.busy) { e.preventDefault(); e.returnValue = ''; }
  });
  wireToolbar($('canvas-toolbar'), editor);

  const deleteButton = $('canvas-delete');
  deleteButton.hidden = !(user && (user.is_admin || user.id === canvas.created_by));
  deleteButton.addEventListener('click', async () => {
    if (!(await confirmAction('Delete "' + (titleInput.value.trim() || 'Untitled') + '"?', 'Delete'))) return;
    deleteButton.disabled = true;
    try {
      await rpc('canvas.delete', { id });
    } catch (err) {
      deleteButton.disabled = false;
      showToast('Delete failed: ' + message(err), 'error');
      return;
    }
    autosave.stop();
    stopFollowing();
    sync.forget();
    editor.destroy();
    announceChange();
    setStatus('Deleted');
    showNotice('Canvas deleted', 'This tab can be closed.');
  });
  setStatus('Saved');
}

followTheme();

// ?baseline=1 leaves the page in its static state, as on the chat page.
if (!/(^\?|&)baseline=1(&|$)/.test(window.location.search)) {
  start().catch((err) => { console.error('Canvas page failed:', message(err)); });
}
