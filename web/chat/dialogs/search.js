// Message search (header button, Ctrl/Cmd+K): queries sent 300 ms after the
// last keystroke; only the answer to the latest query is shown.
import { selectChannel } from '../channels/channel.js';
import { findChannel, userName } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../util/format.js';
import { toId } from '../util/ids.js';
import { plainText } from '../util/plain-text.js';

const DEBOUNCE_MS = 300;

let timer = null;
let latest = 0;

export function showSearchModal() {
  const open = $('search-modal');
  if (open) { open.querySelector('#search-input').focus(); return; }
  const overlay = openOverlay('search-modal',
    '<input type="text" id="search-input" placeholder="Search messages..." aria-label="Search messages" autocomplete="off" autofocus>' +
    '<div class="dialog-list search-results" id="search-results" role="list"></div>',
    { label: 'Search messages', onClose: () => { clearTimeout(timer); latest++; } });
  overlay.querySelector('.modal-dialog').classList.add('search-box');
  const input = overlay.querySelector('#search-input');
  input.addEventListener('input', () => {
    clearTimeout(timer);
    timer = setTimeout(() => { runSearch(input.value); }, DEBOUNCE_MS);
  });
  overlay.querySelector('#search-results').addEventListener('click', (e) => {
    const row = e.target.closest('[data-channel-id]');
    if (!row) return;
    closeOverlay(overlay);
    selectChannel(toId(row.getAttribute('data-channel-id')));
  });
}

async function runSearch(text) {
  const results = $('search-results');
  if (!results) return;
  const query = String(text).trim();
  const ticket = ++latest;
  if (!query) { results.innerHTML = ''; return; }
  const params = { query, limit: 20 };
  if (state.currentWorkspace) params.workspace_id = state.currentWorkspace.id;
  try {
    let messages = await rpc('message.search', params);
    if (ticket !== latest) return;
    messages = Array.isArray(messages) ? messages : [];
    results.innerHTML = messages.length === 0 ? '<div class="dialog-empty">No results found.</div>' : messages.map((m) => {
      const channel = findChannel(m.channel_id);
      const channelName = m.channel_name || (channel && channel.name);
      return '<button type="button" class="dialog-row search-result" role="listitem" data-channel-id="' + toId(m.channel_id) + '">' +
        '<span class="dialog-row-main"><strong>' + escapeHtml(m.user_name || userName(m.user_id)) + '</strong>' +
        (channelName ? ' in #' + escapeHtml(channelName) : '') + ' <span class="dialog-row-sub">' + escapeHtml(formatTime(m.created_at)) + '</span>' +
        '<span class="search-result-text">' + escapeHtml(plainText(m.content)) + '</span></span></button>';
    }).join('');
  } catch (err) {
    if (ticket !== latest) return;
    results.innerHTML = '<div class="dialog-empty">Search failed: ' + escapeHtml(err && err.message ? err.message : err) + '</div>';
  }
}
