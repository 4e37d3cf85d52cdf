// Markdown of messages and previews: the shared renderer with raw HTML
// sanitised rather than shown as source, and "mermaid" blocks as the shared
// diagram placeholders, drawn after insertion (a diagram Mermaid rejects
// shows its source).
import { escapeHtml } from '../shared/escape.js';
import { drawDiagram, isPendingDiagram } from '../shared/diagrams.js';
import { createMarkdown } from '../shared/markdown.js';

const dashboardMarkdown = createMarkdown({ escapeRawHtml: false });

export const renderMarkdown = (text) => {
  const source = String(text ?? '');
  if (!window.marked || !window.DOMPurify) return `<p>${escapeHtml(source)}</p>`;
  return dashboardMarkdown.render(source);
};

// Draws the diagram placeholders inside `container` (after insertion), one
// after the other: Mermaid draws one diagram at a time.
export const renderMermaidBlocks = async (container) => {
  if (!container) return;
  const waiting = [...container.querySelectorAll('.mermaid-container[id]')].filter(isPendingDiagram);
  for (const el of waiting) {
    if (el.isConnected) await drawDiagram(el);
  }
};
