// PLACEHOLDER: the documents, groups and API documentation tabs are not built
// yet. Until their views land here (documents.js, groups.js, api-docs.js),
// each of these tabs says so instead of showing controls that do nothing.
import { byId } from '../dom.js';
import { escapeHtml } from '../format.js';

const NOTICES = {
  documents: 'Managing documents from the dashboard is not available yet.',
  groups: 'Managing groups, their members and security rights from the dashboard is not available yet.',
  'api-docs': 'The API documentation view is not available yet.',
};

export const NOT_BUILT_TABS = Object.keys(NOTICES);

export function showNotBuilt(tab) {
  const pane = byId(`tab-${tab}`);
  if (!pane || pane.dataset.placeholder) return;
  pane.dataset.placeholder = 'true';
  for (const child of pane.children) child.hidden = true;
  pane.insertAdjacentHTML('afterbegin',
    `<div class="alert alert-secondary placeholder-notice" role="status"><i class="bi bi-cone-striped" aria-hidden="true"></i> ${escapeHtml(NOTICES[tab])}</div>`);
}
