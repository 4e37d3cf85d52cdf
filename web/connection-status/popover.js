// The popover of the status dot: built from DOM nodes and text, so nothing
// that a server or an error message says can become markup.
import { stateView } from './states.js';

const POPOVER_RETRY_MS = 250;
const POPOVER_RETRIES = 20;

// The chat page does not load Bootstrap's style sheet: the popover brings its
// own look, drawn from either page's colours.
const STYLE = `
.connection-status-tip { position: absolute; z-index: 1100; max-width: 320px;
  background: var(--bs-body-bg, var(--surface, #16213e)); color: var(--bs-body-color, var(--text, #e0e0e0));
  border: 1px solid var(--bs-border-color, var(--border, #2a2a4a)); border-radius: 8px;
  box-shadow: 0 6px 24px rgba(0, 0, 0, 0.35); font: 13px/1.4 system-ui, -apple-system, "Segoe UI", sans-serif; }
.connection-status-tip .popover-header { margin: 0; padding: 8px 12px; font-size: 13px; font-weight: 600;
  background: transparent; color: inherit; border-bottom: 1px solid var(--bs-border-color, var(--border, #2a2a4a)); }
.connection-status-tip .popover-body { padding: 10px 12px; color: inherit; }
.connection-status-tip .popover-arrow { display: none; }
.connection-status-tip button { margin-top: 8px; width: 100%; padding: 4px 8px; font: inherit; font-size: 12px;
  color: inherit; background: transparent; border: 1px solid var(--bs-border-color, var(--border, #2a2a4a));
  border-radius: 6px; cursor: pointer; }
.connection-status-tip button:hover { background: rgba(127, 127, 127, 0.15); }
`;

function ensureStyle() {
  if (document.getElementById('connection-status-style')) return;
  const style = document.createElement('style');
  style.id = 'connection-status-style';
  style.textContent = STYLE;
  document.head.append(style);
}

function el(tag, style, text) {
  const node = document.createElement(tag);
  if (style) node.style.cssText = style;
  if (text !== undefined) node.textContent = text;
  return node;
}

// "✅ UI Server ............ vorn_assistance v0.5.0"
function checkRow(name, check, okDefault) {
  const row = el('div', 'display:flex;justify-content:space-between;gap:12px;margin-bottom:4px');
  if (check.result === 'unknown' || check.result === 'skipped') {
    row.append(el('span', '', name), el('span', 'opacity:0.7', check.result === 'unknown' ? 'Checking…' : 'not checked'));
    return row;
  }
  const ok = check.result === 'ok';
  row.append(el('span', '', `${ok ? '✅' : '❌'} ${name}`));
  row.append(ok ? el('span', 'opacity:0.8', check.detail || okDefault)
    : el('span', 'color:#f85149', check.error || 'unreachable'));
  return row;
}

export function buildContent(state, record, onRecheck) {
  const view = stateView(state);
  const box = el('div', 'min-width:220px;font-size:13px');
  box.className = 'connection-status-popover';
  box.append(el('div', `font-weight:600;margin-bottom:8px;color:${view.colour}`, view.heading));
  box.append(checkRow('UI Server', record.ui, 'ok'));
  if (record.ui.result !== 'failed') box.append(checkRow('Backend', record.backend, 'responding'));
  for (const item of record.extra) {
    const row = el('div', 'display:flex;justify-content:space-between;gap:12px;margin-bottom:4px');
    row.append(el('span', '', String(item && item.label !== undefined ? item.label : '')));
    row.append(el('span', 'opacity:0.8', String(item && item.value !== undefined ? item.value : '')));
    box.append(row);
  }
  const when = record.checkedAt ? record.checkedAt.toLocaleTimeString() : '—';
  box.append(el('div', 'margin-top:6px;opacity:0.7;font-size:12px', `Last checked: ${when}`));
  const button = el('button', '', '↺ Recheck now');
  button.type = 'button';
  button.addEventListener('click', (event) => { event.stopPropagation(); onRecheck(); });
  box.append(button);
  return box;
}

// Attaches a click popover to the dot once Bootstrap's Popover is there
// (trying every 250 ms for at most 5 s). Returns a function that detaches it.
export function attachPopover(dot, content) {
  let popover = null;
  let tries = 0;
  let timer = null;
  const onDocumentClick = (event) => {
    if (!popover) return;
    const tip = popover.tip;
    if (dot.contains(event.target) || (tip && tip.contains(event.target))) return;
    popover.hide();
  };
  const onKey = (event) => {
    if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); dot.click(); }
  };
  const attach = () => {
    const Popover = window.bootstrap && window.bootstrap.Popover;
    if (!Popover) {
      if (tries++ < POPOVER_RETRIES) timer = setTimeout(attach, POPOVER_RETRY_MS);
      return;
    }
    ensureStyle();
    dot.style.cursor = 'pointer';
    dot.setAttribute('role', 'button');
    dot.setAttribute('tabindex', '0');
    popover = new Popover(dot, {
      trigger: 'click', placement: 'bottom', html: true, title: 'Connection Status', content,
      customClass: 'connection-status-tip',
    });
    dot.addEventListener('keydown', onKey);
    document.addEventListener('click', onDocumentClick);
  };
  attach();
  return () => {
    clearTimeout(timer);
    document.removeEventListener('click', onDocumentClick);
    dot.removeEventListener('keydown', onKey);
    if (popover) popover.dispose();
    popover = null;
  };
}

// Replaces the content of the open status popover, if any, with fresh content.
export function refreshOpenPopover(content) {
  const open = document.querySelector('.popover .connection-status-popover');
  if (open) open.replaceWith(content());
}
