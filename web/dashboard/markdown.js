// Markdown of messages and previews: GitHub-flavoured with single line breaks
// kept, code highlighted, "mermaid" blocks left as diagram placeholders; the
// HTML is sanitised last, just before it is returned for insertion.
import { escapeHtml } from './format.js';

let parser = null;

function highlighted(text, lang) {
  const hljs = window.hljs;
  if (!hljs) return escapeHtml(text);
  try {
    if (lang && hljs.getLanguage(lang)) return hljs.highlight(text, { language: lang, ignoreIllegals: true }).value;
    return hljs.highlightAuto(text).value;
  } catch {
    return escapeHtml(text);
  }
}

function markdownParser() {
  if (parser) return parser;
  const { marked } = window;
  const renderer = {
    code({ text, lang }) {
      const language = String(lang || '').trim().split(/\s+/)[0];
      if (language === 'mermaid') {
        return `<div class="mermaid-container"><pre class="mermaid">${escapeHtml(text)}</pre></div>`;
      }
      const cls = language ? ` language-${escapeHtml(language)}` : '';
      return `<pre><code class="hljs${cls}">${highlighted(text, language)}</code></pre>\n`;
    },
  };
  parser = marked.Marked ? new marked.Marked({ gfm: true, breaks: true, renderer }) : null;
  return parser;
}

export function renderMarkdown(text) {
  const source = String(text ?? '');
  const purify = window.DOMPurify;
  if (!window.marked || !purify) return `<p>${escapeHtml(source)}</p>`;
  try {
    const md = markdownParser();
    const html = md ? md.parse(source) : window.marked.parse(source, { gfm: true, breaks: true });
    return purify.sanitize(html, { USE_PROFILES: { html: true } });
  } catch {
    return `<p>${escapeHtml(source)}</p>`;
  }
}

// Draws the diagram placeholders inside `container` (after insertion).
export async function renderMermaidBlocks(container) {
  const mermaid = window.mermaid;
  if (!mermaid || !container) return;
  const nodes = [...container.querySelectorAll('pre.mermaid:not([data-processed])')];
  if (!nodes.length) return;
  try {
    await mermaid.run({ nodes, suppressErrors: true });
  } catch {
    // A diagram that does not parse stays as its source text.
  }
}
