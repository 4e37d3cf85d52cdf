// Message search (header button, Ctrl/Cmd+K): queries sent 300 ms after the
// last keystroke; only the answer to the latest query is shown. The box
// understands operators (util/search-query.js), shown as removable chips;
// what the backend cannot filter is filtered here, over its best matches. A
// result opens its channel at the message.
import { selectChannel } from '../channels/channel.js';
import { findChannel, userName } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { goToLoadedMessage } from '../messages/message-link.js';
import { isOpenChannel, state } from '../state.js';
import { $ } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../util/format.js';
import { toId } from '../util/ids.js';
import { plainText } from '../util/plain-text.js';
import {
  backendText, completeWith, completionFor, matchesSearch, needsBrowserFilter, parseSearch, removeChip,
} from '../util/search-query.js';

const DEBOUNCE_MS = 300;
const LIMIT = 20;
// When results are filtered here, the backend is asked for this many.
const FILTER_POOL = 100;

let timer = null;
let latest = 0;

export function showSearchModal() {
  const open = $('search-modal');
  if (open) { open.querySelector('#search-input').focus(); return; }
  const overlay = openOverlay('search-modal',
    '<input type="text" id="search-input" placeholder="Search messages..." aria-label="Search messages" autocomplete="off" autofocus>' +
    '<div class="search-chips" id="search-chips" role="group" aria-label="Search filters"></div>' +
    '<div class="search-suggestions" id="search-suggestions" role="group" aria-label="Suggestions"></div>' +
    '<div class="search-note" id="search-note"></div>' +
    '<div class="dialog-list search-results" id="search-results" role="list"></div>',
    { label: 'Search messages', onClose: () => { clearTimeout(timer); latest++; } });
  overlay.querySelector('.modal-dialog').classList.add('search-box');
  const input = overlay.querySelector('#search-input');
  const changed = () => {
    drawChips(input.value);
    clearTimeout(timer);
    timer = setTimeout(() => { runSearch(input.value); }, DEBOUNCE_MS);
  };
  input.addEventListener('input', changed);
  overlay.querySelector('#search-chips').addEventListener('click', (e) => {
    const chip = e.target.closest('[data-chip]');
    if (!chip) return;
    input.value = removeChip(input.value, parseSearch(input.value).chips[Number(chip.getAttribute('data-chip'))]);
    input.focus();
    changed();
  });
  overlay.querySelector('#search-suggestions').addEventListener('click', (e) => {
    const pick = e.target.closest('[data-complete]');
    if (!pick) return;
    input.value = completeWith(input.value, pick.getAttribute('data-complete'));
    input.focus();
    changed();
  });
  overlay.querySelector('#search-results').addEventListener('click', (e) => {
    const row = e.target.closest('[data-channel-id]');
    if (!row) return;
    closeOverlay(overlay);
    openResult(toId(row.getAttribute('data-channel-id')), toId(row.getAttribute('data-message-id')));
  });
}

async function openResult(channelId, messageId) {
  if (!isOpenChannel(channelId)) await selectChannel(channelId);
  if (isOpenChannel(channelId)) goToLoadedMessage(messageId);
}

function chipLabel(chip) {
  return chip.key === 'phrase' ? '"' + chip.value + '"' : chip.key + ':' + chip.value;
}

function drawChips(text) {
  const chips = $('search-chips');
  const suggestions = $('search-suggestions');
  if (chips) {
    chips.innerHTML = parseSearch(text).chips.map((chip, i) => {
      const label = chipLabel(chip);
      return '<button type="button" class="search-chip" data-chip="' + i + '" aria-label="Remove filter ' + escapeHtml(label) + '">' +
        escapeHtml(label) + ' <i class="bi bi-x" aria-hidden="true"></i></button>';
    }).join('');
  }
  if (suggestions) {
    const names = /(?:^|\s)in:[^\s]*$/i.test(text)
      ? state.channels.filter((c) => c.kind !== 'dm').map((c) => c.name)
      : state.users.map((u) => u.name);
    const completion = completionFor(text, names.filter(Boolean));
    suggestions.innerHTML = completion ? completion.names.map((name) => '<button type="button" class="search-suggestion" data-complete="' +
      escapeHtml(name) + '">' + escapeHtml(completion.key + ':' + name) + '</button>').join('') : '';
  }
}

function channelNamed(name) {
  return state.channels.find((c) => c.kind !== 'dm' && String(c.name).toLowerCase() === name);
}

function resultHtml(m) {
  const channel = findChannel(m.channel_id);
  const channelName = m.channel_name || (channel && channel.name);
  return '<button type="button" class="dialog-row search-result" role="listitem" data-channel-id="' + toId(m.channel_id) +
    '" data-message-id="' + toId(m.id) + '">' +
    '<span class="dialog-row-main"><strong>' + escapeHtml(m.user_name || userName(m.user_id)) + '</strong>' +
    (channelName ? ' in #' + escapeHtml(channelName) : '') + ' <span class="dialog-row-sub">' + escapeHtml(formatTime(m.created_at)) + '</span>' +
    '<span class="search-result-text">' + escapeHtml(plainText(m.content)) + '</span></span></button>';
}

// The results, a list only while it holds rows (a notice is no list item).
function showResults(results, html, isList) {
  results.innerHTML = html;
  if (isList) results.setAttribute('role', 'list');
  else results.removeAttribute('role');
}

async function runSearch(text) {
  const results = $('search-results');
  const note = $('search-note');
  if (!results) return;
  const ticket = ++latest;
  const q = parseSearch(text);
  const words = backendText(q);
  if (note) note.textContent = '';
  if (!words) {
    showResults(results, q.chips.length > 0 ? '<div class="dialog-empty">Add a word to search for.</div>' : '', false);
    return;
  }
  const filtered = needsBrowserFilter(q);
  const params = { query: words, limit: filtered ? FILTER_POOL : LIMIT };
  if (state.currentWorkspace) params.workspace_id = state.currentWorkspace.id;
  if (q.in.length === 1) {
    const channel = channelNamed(q.in[0]);
    if (!channel) { showResults(results, '<div class="dialog-empty">No results found.</div>', false); return; }
    params.channel_id = channel.id;
  }
  try {
    let messages = await rpc('message.search', params);
    if (ticket !== latest) return;
    messages = Array.isArray(messages) ? messages : [];
    const pool = messages.length;
    if (filtered) {
      const names = {
        user: (id) => userName(id),
        channel: (id) => { const c = findChannel(id); return c ? c.name : ''; },
      };
      messages = messages.filter((m) => matchesSearch(m, q, names)).slice(0, LIMIT);
      if (note) note.textContent = 'Filtered from the best ' + pool + ' text matches';
    }
    showResults(results, messages.length === 0 ? '<div class="dialog-empty">No results found.</div>' : messages.map(resultHtml).join(''), messages.length > 0);
  } catch (err) {
    if (ticket !== latest) return;
    showResults(results, '<div class="dialog-empty">Search failed: ' + escapeHtml(err && err.message ? err.message : err) + '</div>', false);
  }
}
