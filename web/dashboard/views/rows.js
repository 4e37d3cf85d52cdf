// Markup shared by the table rows: the name cell, the time cell and the
// action buttons. Rows carry data-kind and data-id; clicks and right-clicks
// are handled by delegation, so no handler text holds a value.
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../format.js';

export function nameCell(name, id, extra = '') {
  return `<td><strong>${escapeHtml(name)}</strong>${extra}<div class="small text-body-secondary">${escapeHtml(id)}</div></td>`;
}

export function timeCell(value) {
  return `<td class="text-nowrap">${escapeHtml(formatTime(value))}</td>`;
}

const BUTTONS = {
  edit: { icon: 'bi-pencil', label: 'Edit', style: 'btn-outline-secondary' },
  archive: { icon: 'bi-archive', label: 'Archive', style: 'btn-outline-warning' },
  delete: { icon: 'bi-trash', label: 'Delete', style: 'btn-outline-danger' },
};

export function actionCell(actions, name) {
  const buttons = actions.map((action) => {
    const b = BUTTONS[action];
    const label = escapeHtml(`${b.label} ${name}`);
    return `<button type="button" class="btn btn-sm ${b.style}" data-action="${action}" title="${label}" aria-label="${label}"><i class="bi ${b.icon}" aria-hidden="true"></i></button>`;
  });
  return `<td class="text-end text-nowrap"><div class="d-inline-flex gap-1">${buttons.join('')}</div></td>`;
}

export function rowOpen(kind, id, extraClass = '') {
  return `<tr data-kind="${kind}" data-id="${escapeHtml(id)}"${extraClass ? ` class="${extraClass}"` : ''}>`;
}

// Wires a container's buttons and right-clicks to `actions[kind][action](id)`
// and `onContextMenu(event, kind, id)`; a click elsewhere on a row calls
// `actions[kind].open(id)` when the kind has one.
export function delegateRows(container, actions, onContextMenu) {
  if (!container) return;
  container.addEventListener('click', (event) => {
    const button = event.target.closest('[data-action]');
    const row = event.target.closest('[data-kind][data-id]');
    if (!row) return;
    const handler = actions[row.dataset.kind] && actions[row.dataset.kind][button ? button.dataset.action : 'open'];
    if (handler) handler(Number(row.dataset.id));
  });
  container.addEventListener('contextmenu', (event) => {
    const row = event.target.closest('[data-kind][data-id]');
    if (row) onContextMenu(event, row.dataset.kind, Number(row.dataset.id));
  });
}
