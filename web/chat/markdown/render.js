// The chat's markdown: the shared renderer, raw HTML shown as its source,
// diagrams as placeholders drawn later (deferred.js), and mentions and canvas
// references marked up on the text nodes of the parsed tree (never inside
// attributes or code) before the sanitiser runs.
import { createMarkdown } from '../../shared/markdown.js';
import { BASE } from '../core/config.js';
import { emojiShortcodes } from '../emoji/names.js';
import { hasShortcode, replaceShortcodes } from '../util/emoji-search.js';
import { hasDecorations, splitDecorations } from './decorations.js';

// ":shortcode:" as its emoji, once the emoji names are here.
function withEmoji(text) {
  const map = emojiShortcodes();
  return map ? replaceShortcodes(text, map) : text;
}

// Elements whose text is never decorated.
const SKIP_DECORATION = new Set(['PRE', 'CODE', 'A', 'SCRIPT', 'STYLE']);

// Wraps @names in mention spans, turns [canvas:N] into canvas cards and
// :shortcodes: into emoji, on text nodes only (never inside attributes, code
// or links).
function decorateText(root) {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT, {
    acceptNode(node) {
      for (let p = node.parentNode; p && p !== root; p = p.parentNode) {
        if (SKIP_DECORATION.has(p.nodeName)) return NodeFilter.FILTER_REJECT;
      }
      return hasDecorations(node.nodeValue) || (emojiShortcodes() && hasShortcode(node.nodeValue))
        ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_SKIP;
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
        frag.appendChild(doc.createTextNode(withEmoji(segment.text)));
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

// The longest message parsed as markdown when drawn: at 8 KB the costliest
// text known (a run of "*a", quadratic in the parser) takes about 25 ms, at
// 16 KB already 60 ms; longer ones are shown plain until asked for ("Show
// formatted"). Measured by bench/browser/long_text_figure.mjs.
export const FORMAT_LIMIT = 8 * 1024;

const chatMarkdown = createMarkdown({ escapeRawHtml: true, decorate: decorateText, formatLimit: FORMAT_LIMIT });

// Markdown text to sanitised HTML, ready for insertion; with
// { deferHighlight: true } code is highlighted later (deferred.js).
export const renderMarkdown = chatMarkdown.render;

// Many texts' markdown sanitised in one pass, for drawing a whole message list.
export const renderMarkdownBatch = chatMarkdown.renderBatch;

// Markup made by the formatting worker, decorated and sanitised as the rest.
export const renderParsedMarkdown = chatMarkdown.renderParsed;
