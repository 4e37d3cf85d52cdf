// Mermaid diagrams, drawn after the message HTML is in the page.
import { esc } from '../util/escape.js';
import { diagramSources } from './render.js';

const PURIFY_SVG = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true }
};

// Whether the placeholder still waits for its drawing.
export function isPendingDiagram(el) {
  return Object.prototype.hasOwnProperty.call(diagramSources, el.id);
}

// Draws one diagram placeholder once (its source is taken out of the table
// first). A diagram Mermaid rejects is shown as code.
export function drawDiagram(el) {
  if (!isPendingDiagram(el)) return Promise.resolve();
  const source = diagramSources[el.id];
  delete diagramSources[el.id];
  const svgId = el.id + '-svg';
  const showSource = function () {
    const stray = document.getElementById('d' + svgId);
    if (stray) stray.remove();
    el.classList.add('mermaid-error');
    el.innerHTML = '<pre><code>' + esc(source) + '</code></pre>';
  };
  if (typeof mermaid === 'undefined' || typeof mermaid.render !== 'function') { showSource(); return Promise.resolve(); }
  try {
    return Promise.resolve(mermaid.render(svgId, source)).then(function (out) {
      const svg = out && out.svg ? out.svg : '';
      if (!svg) throw new Error('empty diagram');
      el.innerHTML = typeof DOMPurify !== 'undefined' ? DOMPurify.sanitize(svg, PURIFY_SVG) : esc(svg);
      el.classList.add('mermaid-rendered');
    }).catch(showSource);
  } catch (e) {
    showSource();
    return Promise.resolve();
  }
}
