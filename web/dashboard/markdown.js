// Markdown of messages and previews: the shared renderer with raw HTML
// sanitised rather than shown as source, and "mermaid" blocks left as
// diagram sources that Mermaid draws after insertion.
import { escapeHtml } from '../shared/escape.js';
import { createMarkdown } from '../shared/markdown.js';

const dashboardMarkdown = createMarkdown({
  escapeRawHtml: false,
  diagram: (source) => `<div class="mermaid-container"><pre class="mermaid">${escapeHtml(source)}</pre></div>`,
});

export const renderMarkdown = (text) => {
  const source = String(text ?? '');
  if (!window.marked || !window.DOMPurify) return `<p>${escapeHtml(source)}</p>`;
  return dashboardMarkdown.render(source);
};

// Draws the diagram placeholders inside `container` (after insertion).
export const renderMermaidBlocks = async (container) => {
  const { mermaid } = window;
  if (!mermaid || !container) return;
  const nodes = [...container.querySelectorAll('pre.mermaid:not([data-processed])')];
  if (!nodes.length) return;
  try {
    await mermaid.run({ nodes, suppressErrors: true });
  } catch {
    // A diagram that does not parse stays as its source text.
  }
};
