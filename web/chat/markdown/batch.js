// Many texts' markdown sanitised in one pass, for drawing a whole message
// list. Most of DOMPurify's cost is per call (a new parsed document and its
// configuration each time), so the texts are parsed each into a container
// of its own in one inert fragment, the fragment is sanitised once, and the
// sanitised nodes are handed back by container, to be moved into the page
// as they are. A text's markup is parsed inside its container alone, so an
// unclosed tag in one text cannot take in the next.
import { esc } from '../util/escape.js';
import { inertDocument, parseMarkdownInto, PURIFY_HTML, purifierLoaded, renderMarkdown } from './render.js';

const PURIFY_FRAGMENT = Object.assign({}, PURIFY_HTML, { RETURN_DOM_FRAGMENT: true });

// The sanitised fragment's top-level nodes are the containers, in order, when
// none was dropped: the sanitiser keeps a plain div and removes nothing to
// the containers' level (it lifts a dropped element's content only into that
// element's own parent, which is inside a container).
function containersOf(clean, count) {
  const nodes = clean ? clean.childNodes : [];
  if (nodes.length !== count) return null;
  for (let i = 0; i < count; i++) {
    if (nodes[i].nodeType !== 1 || nodes[i].nodeName !== 'DIV') return null;
  }
  return Array.prototype.slice.call(nodes);
}

// `items`: [{ text, options }], options as for renderMarkdown. Returns, per
// item in order, either an element whose child nodes are the sanitised text,
// to be moved into the page (placeMarkdown), or HTML text from the
// one-message path where the single pass could not be used.
export function renderMarkdownBatch(items) {
  const oneByOne = function () {
    return items.map(function (item) { return renderMarkdown(item.text, item.options); });
  };
  if (!purifierLoaded() || items.length === 0) return oneByOne();
  const doc = inertDocument();
  const root = doc.createDocumentFragment();
  const failed = [];
  items.forEach(function (item, i) {
    const box = doc.createElement('div');
    if (item.text) {
      try {
        parseMarkdownInto(box, item.text, item.options);
      } catch (e) {
        box.textContent = '';
        failed[i] = true;
      }
    }
    root.appendChild(box);
  });
  let containers = null;
  try {
    containers = containersOf(DOMPurify.sanitize(root, PURIFY_FRAGMENT), items.length);
  } catch (e) {
    containers = null;
  }
  if (!containers) return oneByOne();
  return containers.map(function (box, i) { return failed[i] ? esc(items[i].text) : box; });
}

// Puts one result of renderMarkdownBatch into an empty element of the page.
export function placeMarkdown(target, rendered) {
  if (typeof rendered === 'string') {
    target.innerHTML = rendered;
    return;
  }
  while (rendered.firstChild) target.appendChild(rendered.firstChild);
}
