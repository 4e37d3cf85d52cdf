// Mermaid diagrams, drawn after the message HTML is in the page.
import { esc } from '../util/escape.js';
import { diagramSources } from './render.js';

const PURIFY_SVG = {
  USE_PROFILES: { svg: true, svgFilters: true, html: true },
  ADD_TAGS: ['foreignObject'],
  HTML_INTEGRATION_POINTS: { foreignobject: true }
};

// Draws every diagram placeholder under root once (its source is taken out
// of the table first). A diagram Mermaid rejects is shown as code.
export function drawDiagrams(root) {
  if (!root) return Promise.resolve();
  const pending = root.querySelectorAll('.mermaid-container[id]');
  const jobs = [];
  Array.prototype.forEach.call(pending, function (el) {
    if (!Object.prototype.hasOwnProperty.call(diagramSources, el.id)) return;
    const source = diagramSources[el.id];
    delete diagramSources[el.id];
    const svgId = el.id + '-svg';
    const showSource = function () {
      const stray = document.getElementById('d' + svgId);
      if (stray) stray.remove();
      el.classList.add('mermaid-error');
      el.innerHTML = '<pre><code>' + esc(source) + '</code></pre>';
    };
    if (typeof mermaid === 'undefined' || typeof mermaid.render !== 'function') { showSource(); return; }
    let job;
    try {
      job = Promise.resolve(mermaid.render(svgId, source)).then(function (out) {
        const svg = out && out.svg ? out.svg : '';
        if (!svg) throw new Error('empty diagram');
        el.innerHTML = typeof DOMPurify !== 'undefined' ? DOMPurify.sanitize(svg, PURIFY_SVG) : esc(svg);
        el.classList.add('mermaid-rendered');
      }).catch(showSource);
    } catch (e) {
      showSource();
      job = Promise.resolve();
    }
    jobs.push(job);
  });
  return Promise.all(jobs);
}
