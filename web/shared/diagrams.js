// @ts-check
// Mermaid diagrams: a placeholder in the markup, drawn after insertion. A
// diagram Mermaid rejects is shown as its source in a code block.
import { escapeHtml } from './escape.js';
import { containDiagramSvg, SECURE_MERMAID_KEYS, stripStyleDirectives } from './diagram-guard.js';

// Diagram sources by placeholder id. They stay out of the markup: DOMPurify
// drops attribute values that look like markup ("-->" is common in diagrams).
const diagramSources = {};
let counter = 0;

const PURIFY_SVG = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true },
};

let configured = false;

// Mermaid's settings for every diagram of the page, made once and out of
// reach of the diagrams themselves; drawn only when asked (never on load).
// The theme follows the page's colour mode at start.
export const configureDiagrams = () => {
  if (configured || typeof mermaid === 'undefined' || typeof mermaid.initialize !== 'function') return;
  configured = true;
  const light = document.documentElement.getAttribute('data-bs-theme') === 'light';
  mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: light ? 'default' : 'dark',
    secure: [...SECURE_MERMAID_KEYS],
  });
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
  const source = stripStyleDirectives(diagramSources[el.id]);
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
  configureDiagrams();
  try {
    const out = await mermaid.render(svgId, source);
    const svg = out && out.svg ? out.svg : '';
    if (!svg) throw new Error('empty diagram');
    if (typeof DOMPurify === 'undefined') throw new Error('no sanitiser');
    const clean = DOMPurify.sanitize(svg, { ...PURIFY_SVG, RETURN_DOM_FRAGMENT: true });
    containDiagramSvg(clean, svgId);
    el.replaceChildren(clean);
    el.classList.add('mermaid-rendered');
  } catch {
    showSource();
  }
};
