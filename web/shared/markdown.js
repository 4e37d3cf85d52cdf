// @ts-check
// Markdown text to sanitised HTML.
//
// marked parses (GitHub flavour, single line breaks kept), fenced code is
// highlighted and "mermaid" blocks become what the page's `diagram(source)`
// makes of them. A page chooses whether raw HTML in the text is shown as its
// escaped source, and may mark up the parsed tree (`decorate(box)`) before
// DOMPurify runs, last, on the whole.
import { escapeHtml } from './escape.js';
import { codeLanguage, deferredCodeHtml, highlightedCodeHtml } from './code-blocks.js';
import { diagramPlaceholder } from './diagrams.js';
import { purifierLoaded, sanitizeHtml } from './sanitize.js';

export const highlightCode = (text, lang) => {
  if (typeof hljs === 'undefined') return escapeHtml(text);
  try {
    if (lang && hljs.getLanguage(lang)) return hljs.highlight(text, { language: lang, ignoreIllegals: true }).value;
    return hljs.highlightAuto(text).value;
  } catch {
    return escapeHtml(text);
  }
};

// The document of template contents: inert, so markup parsed into its
// elements neither runs scripts nor loads anything.
let inert = null;
export const inertDocument = () => {
  if (!inert) inert = document.createElement('template').content.ownerDocument;
  return inert;
};

// The sanitised fragment's top-level nodes are the containers, in order, when
// none was dropped: the sanitiser keeps a plain div and removes nothing to
// the containers' level (it lifts a dropped element's content only into that
// element's own parent, which is inside a container).
const containersOf = (clean, count) => {
  const nodes = clean ? [...clean.childNodes] : [];
  if (nodes.length !== count) return null;
  return nodes.every((node) => node.nodeType === 1 && node.nodeName === 'DIV') ? nodes : null;
};

// A text longer than a page's `formatLimit` is shown as plain text with a
// "Show formatted" button (data-action="show-formatted"): markdown's cost
// grows faster than its length (a run of "*a" costs seconds at 190 KB), and
// one such message must not hold the page. The plain form costs one text node.
export const longTextHtml = (text) =>
  '<p class="markdown-long-note">Long message, shown as plain text. '
  + '<button type="button" class="markdown-long-format" data-action="show-formatted">Show formatted</button></p>'
  + `<div class="markdown-long-text">${escapeHtml(text)}</div>`;

// `escapeRawHtml`: raw HTML in the text is shown as source (else sanitised);
// `diagram(source)`: the markup for a mermaid block; `decorate(box)`: marks up
// the parsed tree of one text before sanitising; `formatLimit`: the longest
// text parsed as markdown here (a longer one is formatted on request, by the
// page, away from its main thread).
/**
 * @param {{ escapeRawHtml?: boolean, diagram?: (source: string) => string, decorate?: (box: Element) => void,
 *           formatLimit?: number }} [options]
 */
export const createMarkdown = ({
  escapeRawHtml = true, diagram = diagramPlaceholder, decorate = () => {}, formatLimit = Infinity,
} = {}) => {
  let parser = null;
  // Set while a text is parsed whose code is highlighted later.
  let deferHighlight = false;

  const markdownParser = () => {
    if (parser) return parser;
    if (typeof marked === 'undefined' || typeof marked.Marked !== 'function') return null;
    const renderer = {
      code: (token) => {
        const lang = codeLanguage(token);
        const text = String(token.text || '');
        if (lang.toLowerCase() === 'mermaid') return diagram(text);
        return deferHighlight ? deferredCodeHtml(text, lang) : highlightedCodeHtml(highlightCode(text, lang), lang);
      },
    };
    if (escapeRawHtml) renderer.html = (token) => escapeHtml(token.text);
    parser = new marked.Marked({ gfm: true, breaks: true, renderer });
    return parser;
  };

  // Parses one text's markdown into `box`, an element of the inert document:
  // the markup the sanitiser checks next, exactly this text's, parsed on its own.
  const parseInto = (box, text, options = {}) => {
    if (String(text).length > formatLimit) {
      box.innerHTML = longTextHtml(String(text));
      return;
    }
    const md = markdownParser();
    deferHighlight = !!options.deferHighlight;
    try {
      box.innerHTML = md ? md.parse(String(text)) : escapeHtml(text);
    } finally {
      deferHighlight = false;
    }
    decorate(box);
  };

  // One text parsed into an element of the inert document and sanitised
  // where it stands (IN_PLACE): handing the sanitiser markup text would have
  // it build a whole new document to parse it into, which costs more than a
  // short message's own parsing. Null when the tree did not come back
  // sanitised in place.
  const renderElement = (text, options) => {
    const box = inertDocument().createElement('div');
    parseInto(box, text, options);
    return sanitizeHtml(box, { IN_PLACE: true }) === box ? box : null;
  };

  // Markup parsed elsewhere (the formatting worker) made ready as the page's
  // own: decorated, then sanitised where it stands; null without the sanitiser.
  const renderParsed = (html) => {
    if (!purifierLoaded()) return null;
    const box = inertDocument().createElement('div');
    box.innerHTML = html;
    decorate(box);
    return sanitizeHtml(box, { IN_PLACE: true }) === box ? box : sanitizeHtml(box.innerHTML);
  };

  // Markdown text to sanitised HTML, ready for insertion. With
  // { deferHighlight: true } fenced code stays plain text, marked with
  // data-highlight for highlighting after insertion. Should the tree not come
  // back sanitised in place, the text is parsed again and its markup goes
  // through the sanitiser instead.
  const render = (text, options) => {
    if (!text) return '';
    try {
      if (!purifierLoaded()) {
        const box = inertDocument().createElement('div');
        parseInto(box, text, options);
        return escapeHtml(box.innerHTML);
      }
      const clean = renderElement(text, options);
      if (clean) return clean.innerHTML;
      const again = inertDocument().createElement('div');
      parseInto(again, text, options);
      return sanitizeHtml(again.innerHTML);
    } catch {
      return escapeHtml(text);
    }
  };

  // Many texts at once, sanitised in one pass. Most of DOMPurify's cost is per
  // call, so the texts are parsed each into a container of its own in one
  // inert fragment, the fragment is sanitised once, and the sanitised nodes
  // are handed back by container. An unclosed tag in one text cannot take in
  // the next. `items`: [{ text, options }]; per item, either an element whose
  // child nodes are the clean text (placeMarkdown) or HTML text from the
  // one-by-one path where the single pass could not be used. A single text
  // (a live message) is sanitised in place and handed back as its element,
  // so that its markup is neither serialised nor parsed again.
  const renderBatch = (items) => {
    const oneByOne = () => items.map((item) => render(item.text, item.options));
    if (!purifierLoaded() || items.length === 0) return oneByOne();
    if (items.length === 1) {
      if (!items[0].text) return [''];
      try {
        const clean = renderElement(items[0].text, items[0].options);
        if (clean) return [clean];
      } catch {
        // drawn on its own below
      }
      return oneByOne();
    }
    const doc = inertDocument();
    const root = doc.createDocumentFragment();
    const failed = [];
    items.forEach((item, i) => {
      const box = doc.createElement('div');
      if (item.text) {
        try {
          parseInto(box, item.text, item.options);
        } catch {
          box.textContent = '';
          failed[i] = true;
        }
      }
      root.appendChild(box);
    });
    let containers = null;
    try {
      containers = containersOf(sanitizeHtml(root, { RETURN_DOM_FRAGMENT: true }), items.length);
    } catch {
      // drawn one by one below
    }
    if (!containers) return oneByOne();
    return containers.map((box, i) => (failed[i] ? escapeHtml(items[i].text) : box));
  };

  return { render, renderBatch, renderParsed };
};

// Puts one result of renderBatch into an empty element of the page.
export const placeMarkdown = (target, rendered) => {
  if (typeof rendered === 'string') {
    target.innerHTML = rendered;
    return;
  }
  while (rendered.firstChild) target.appendChild(rendered.firstChild);
};

// Code whose highlighting was deferred, highlighted now; without the
// sanitiser it stays plain text.
export const highlightPending = (code) => {
  const lang = code.getAttribute('data-highlight');
  code.removeAttribute('data-highlight');
  if (!purifierLoaded()) return;
  // highlight.js escapes the text; the result is sanitised all the same.
  code.innerHTML = sanitizeHtml(highlightCode(code.textContent, lang));
};
