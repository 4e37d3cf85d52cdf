// The preview: the shared markdown renderer (sanitised last). The page
// loads no diagram library, so a "mermaid" block shows as its source.
import { escapeHtml } from '../shared/escape.js';
import { createMarkdown } from '../shared/markdown.js';
import { purifierLoaded } from '../shared/sanitize.js';

const editorMarkdown = createMarkdown({
  escapeRawHtml: false,
  diagram: (source) => `<pre><code class="hljs language-mermaid">${escapeHtml(source)}</code></pre>\n`,
});

// Without the parser or the sanitiser the source shows as escaped text.
export const previewHtml = (text) => {
  if (typeof marked === 'undefined' || !purifierLoaded()) return `<pre>${escapeHtml(text)}</pre>`;
  return editorMarkdown.render(text);
};
