// Mermaid diagrams: a placeholder in the markup, drawn after insertion. A
// diagram Mermaid rejects is shown as its source in a code block.
import { escapeHtml } from './escape.js';

// Diagram sources by placeholder id. They stay out of the markup: DOMPurify
// drops attribute values that look like markup ("-->" is common in diagrams).
const diagramSources = {};
let counter = 0;

const PURIFY_SVG = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
};

export const diagramPlaceholder = (source) => {
  counter += 1;
  const id = `mermaid-${counter}`;
  diagramSources[id] = String(source).trim();
  return `<div class="mermaid-container" id="${id}">Rendering diagram...</div>`;
};

// Whether the placeholder still waits for its drawing.
export const isPendingDiagram = (el) => Object.prototype.hasOwnProperty.call(diagramSources, el.id);

// Draws one diagram placeholder once (its source is taken out of the table first).
export const drawDiagram = async (el) => {
  if (!isPendingDiagram(el)) return;
  const source = diagramSources[el.id];
  delete diagramSources[el.id];
  const svgId = `${el.id}-svg`;
  const showSource = () => {
    const stray = document.getElementById(`d${svgId}`);
    if (stray) stray.remove();
    el.classList.add('mermaid-error');
    el.innerHTML = `<pre><code>${escapeHtml(source)}</code></pre>`;
  };
  if (typeof mermaid === 'undefined' || typeof mermaid.render !== 'function') {
    showSource();
    return;
  }
  try {
    const out = await mermaid.render(svgId, source);
    const svg = out && out.svg ? out.svg : '';
    if (!svg) throw new Error('empty diagram');
    el.innerHTML = typeof DOMPurify !== 'undefined' ? DOMPurify.sanitize(svg, PURIFY_SVG) : escapeHtml(svg);
    el.classList.add('mermaid-rendered');
  } catch {
    showSource();
  }
};
