// The API documentation tab: the backend's OpenRPC description from
// "rpc.discover", or the static openrpc.json beside the rpc path.
import { groupMethods, openRpcUrl, schemaType } from '../api-schema.js';
import { byId } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { getJson } from '../../shared/http.js';
import { rpcCall } from '../rpc.js';
import { config } from '../state.js';

const FETCH_TIMEOUT_MS = 15000;

async function fetchDescription() {
  try {
    const discovered = await rpcCall('rpc.discover', {});
    if (discovered && Array.isArray(discovered.methods)) return discovered;
  } catch {
    // Fall through to the static document.
  }
  const description = await getJson(openRpcUrl(config.RPC_PATH), { timeoutMs: FETCH_TIMEOUT_MS, cache: 'default' });
  if (!description || !Array.isArray(description.methods)) throw new Error('no methods in the description');
  return description;
}

function paramsTable(params) {
  if (!params || !params.length) return '<p class="small text-body-secondary">None</p>';
  const rows = params.map((p) => `<tr><td><code>${escapeHtml(p.name)}</code></td><td>${escapeHtml(schemaType(p.schema))}</td>`
    + `<td><span class="badge ${p.required ? 'text-bg-danger' : 'text-bg-secondary'}">${p.required ? 'required' : 'optional'}</span></td>`
    + `<td>${escapeHtml(p.description || '')}</td></tr>`).join('');
  return `<table class="table table-sm api-params"><thead><tr><th>Name</th><th>Type</th><th></th><th>Description</th></tr></thead><tbody>${rows}</tbody></table>`;
}

function resultPart(result) {
  if (!result) return '';
  const schema = result.schema ? `<pre class="api-schema border rounded p-2 small">${escapeHtml(JSON.stringify(result.schema, null, 2))}</pre>` : '';
  return `<h6 class="mt-2">Result</h6><p class="small mb-1">${escapeHtml(result.description || result.name || '')}</p>${schema}`;
}

function methodItem(method) {
  return `<details class="list-group-item api-method"><summary><code>${escapeHtml(method.name)}</code>`
    + ` <span class="small text-body-secondary">${escapeHtml(method.summary || method.description || '')}</span></summary>`
    + `<div class="pt-2">${method.description && method.summary ? `<p class="small">${escapeHtml(method.description)}</p>` : ''}`
    + `<h6>Parameters</h6>${paramsTable(method.params)}${resultPart(method.result)}</div></details>`;
}

function render(description) {
  const info = description.info || {};
  const methods = description.methods;
  const families = groupMethods(methods).map(([family, list]) => `<div class="card mb-3 api-family">`
    + `<div class="card-header d-flex align-items-center gap-2"><strong>${escapeHtml(family)}</strong>`
    + `<span class="badge text-bg-secondary">${list.length}</span></div>`
    + `<div class="list-group list-group-flush">${list.map(methodItem).join('')}</div></div>`).join('');
  return `<h4>${escapeHtml(info.title || 'Vorn Collab API')}</h4>`
    + (info.description ? `<p>${escapeHtml(info.description)}</p>` : '')
    + `<p class="small text-body-secondary">Version: ${escapeHtml(info.version || '?')} | ${methods.length} methods</p>${families}`;
}

// Loaded once: the refresh leaves an open description (and its expanded
// methods) as it is.
export async function loadApiDocs() {
  const area = byId('api-docs-content');
  if (area.dataset.loaded) return;
  area.textContent = 'Loading API documentation...';
  try {
    area.innerHTML = render(await fetchDescription());
    area.dataset.loaded = 'true';
  } catch (error) {
    area.textContent = `Failed to load API documentation: ${error.message}`;
  }
}
