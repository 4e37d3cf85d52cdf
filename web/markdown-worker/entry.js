// Formats a long message's markdown away from the page, so that a text whose
// parsing costs seconds never holds the page: served as
// <base>/static/js/markdown-worker.js beside the markdown library it loads.
// It answers { id, html } (null when parsing failed); the page sanitises the
// markup, and gives up on a worker that takes too long.
//
// Message: { id, text, escapeRawHtml }. Code is left plain, marked for
// highlighting on the page; diagrams are shown as their source.
import { escapeHtml } from '../shared/escape.js';
import { codeLanguage, deferredCodeHtml } from '../shared/code-blocks.js';

self.importScripts('marked.min.js');

const parsers = new Map();
const parserFor = (escapeRawHtml) => {
  if (!parsers.has(escapeRawHtml)) {
    const renderer = { code: (token) => deferredCodeHtml(String(token.text || ''), codeLanguage(token)) };
    if (escapeRawHtml) renderer.html = (token) => escapeHtml(token.text);
    parsers.set(escapeRawHtml, new self.marked.Marked({ gfm: true, breaks: true, renderer }));
  }
  return parsers.get(escapeRawHtml);
};

self.addEventListener('message', ({ data }) => {
  let html = null;
  try {
    html = parserFor(data.escapeRawHtml !== false).parse(String(data.text));
  } catch {
    // answered with null: the page keeps the plain text
  }
  self.postMessage({ id: data.id, html });
});
