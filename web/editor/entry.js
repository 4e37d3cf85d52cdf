// The message editor page (/editor), built into the page's one inline script
// in its head: the theme before any styling, then the editor once the page's
// elements exist. Publishes the functions its markup calls.
import { applyStoredTheme, followTheme } from '../shared/theme.js';
import { createEditor } from './editor.js';

applyStoredTheme();
followTheme();

const start = () => {
  const messageId = new URLSearchParams(window.location.search).get('id') || '';
  const editor = createEditor(messageId);
  const { saveEdit, cancelEdit, ins, updatePreview, onKey } = editor;
  Object.assign(window, { saveEdit, cancelEdit, ins, updatePreview, onKey });
  editor.start();
};

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
else start();
