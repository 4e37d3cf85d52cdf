// Markdown text to sanitised HTML.
//
// marked parses (GitHub flavour, single line breaks kept), raw HTML in the
// text is shown as its escaped source, fenced code is highlighted and
// "mermaid" blocks become placeholders drawn after insertion. Mentions and
// canvas references are then marked up on the text nodes of an inert
// document (never inside attributes or code), and DOMPurify runs last.
import { BASE } from '../config.js';
import { esc } from '../util/escape.js';
import { hasDecorations, splitDecorations } from './decorations.js';

let markdown = null;
let mermaidCounter = 0;
// Set while a text is parsed whose code is highlighted later (deferred.js).
let deferHighlight = false;
// Diagram sources by placeholder id. They stay out of the markup: DOMPurify
// drops attribute values that look like markup ("-->" is common in diagrams).
export const diagramSources = {};

export function highlightCode(text, lang) {
  if (typeof hljs === 'undefined') return esc(text);
  try {
    if (lang && hljs.getLanguage(lang)) return hljs.highlight(text, { language: lang, ignoreIllegals: true }).value;
    return hljs.highlightAuto(text).value;
  } catch (e) {
    return esc(text);
  }
}

function markdownParser() {
  if (markdown) return markdown;
  if (typeof marked === 'undefined' || typeof marked.Marked !== 'function') return null;
  markdown = new marked.Marked({
    gfm: true,
    breaks: true,
    renderer: {
      html: function (token) { return esc(token.text); },
      code: function (token) {
        const lang = String(token.lang || '').match(/^\S*/)[0];
        const text = String(token.text || '');
        if (lang.toLowerCase() === 'mermaid') {
          mermaidCounter += 1;
          diagramSources['mermaid-' + mermaidCounter] = text.trim();
          return '<div class="mermaid-container" id="mermaid-' + mermaidCounter + '">Rendering diagram...</div>';
        }
        const cls = lang ? ' class="hljs language-' + esc(lang) + '"' : ' class="hljs"';
        if (deferHighlight) {
          // Plain text now; deferred.js highlights it when it nears the view.
          return '<pre><code' + cls + ' data-highlight="' + esc(lang) + '">' + esc(text) + '</code></pre>\n';
        }
        return '<pre><code' + cls + '>' + highlightCode(text, lang) + '</code></pre>\n';
      }
    }
  });
  return markdown;
}

// Elements whose text is never decorated.
const SKIP_DECORATION = new Set(['PRE', 'CODE', 'A', 'SCRIPT', 'STYLE']);

// Wraps @names in mention spans and turns [canvas:N] into canvas cards, on
// text nodes only (never inside attributes, code or links).
function decorateText(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      for (let p = node.parentNode; p && p !== root; p = p.parentNode) {
        if (SKIP_DECORATION.has(p.nodeName)) return NodeFilter.FILTER_REJECT;
      }
      return hasDecorations(node.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
    },
  });
  const nodes = [];
  while (walker.nextNode()) nodes.push(walker.currentNode);
  for (const node of nodes) {
    const doc = node.ownerDocument;
    const frag = doc.createDocumentFragment();
    for (const segment of splitDecorations(node.nodeValue)) {
      if (segment.canvasId !== undefined) frag.appendChild(canvasCard(doc, segment.canvasId));
      else if (segment.mention !== undefined) {
        const span = doc.createElement('span');
        span.className = 'mention';
        span.textContent = segment.mention;
        frag.appendChild(span);
      } else {
        frag.appendChild(doc.createTextNode(segment.text));
      }
    }
    node.parentNode.replaceChild(frag, node);
  }
}

// A link to the canvas page, filled with the canvas's preview after drawing.
function canvasCard(doc, id) {
  const a = doc.createElement('a');
  a.className = 'canvas-card';
  a.setAttribute('href', BASE + '/canvas/' + id);
  a.setAttribute('target', '_blank');
  a.setAttribute('rel', 'noopener noreferrer');
  a.setAttribute('data-canvas-id', id);
  const icon = doc.createElement('i');
  icon.className = 'bi bi-file-earmark-richtext';
  icon.setAttribute('aria-hidden', 'true');
  const title = doc.createElement('span');
  title.className = 'canvas-card-title';
  title.textContent = 'Canvas #' + id;
  a.appendChild(icon);
  a.appendChild(title);
  return a;
}

export const PURIFY_HTML = { USE_PROFILES: { html: true }, ADD_ATTR: ['target'] };

export function purifierLoaded() {
  return typeof DOMPurify !== 'undefined' && typeof DOMPurify.sanitize === 'function';
}

// The document of template contents: inert, so markup parsed into its
// elements neither runs scripts nor loads anything.
let inert = null;
export function inertDocument() {
  if (!inert) inert = document.createElement('template').content.ownerDocument;
  return inert;
}

// Parses a text's markdown into `box`, an element of the inert document, and
// marks up its mentions and canvas references: the markup that the sanitiser
// checks next. The box holds exactly this text's markup, parsed on its own.
export function parseMarkdownInto(box, text, options) {
  const parser = markdownParser();
  deferHighlight = !!(options && options.deferHighlight);
  try {
    box.innerHTML = parser ? parser.parse(String(text)) : esc(text);
  } finally {
    deferHighlight = false;
  }
  decorateText(box);
}

// Markdown text to sanitised HTML, ready for insertion. With
// { deferHighlight: true } fenced code stays plain text, marked for
// highlightPending (deferred.js) to highlight after insertion. Many texts
// at once go through renderMarkdownBatch (batch.js) instead.
export function renderMarkdown(text, options) {
  if (!text) return '';
  try {
    const box = inertDocument().createElement('div');
    parseMarkdownInto(box, text, options);
    const html = box.innerHTML;
    if (!purifierLoaded()) return esc(html);
    return DOMPurify.sanitize(html, PURIFY_HTML);
  } catch (e) {
    return esc(text);
  }
}
