// Message search (header button, Ctrl/Cmd+K): queries sent 300 ms after the
// last keystroke; only the answer to the latest query is shown. The box
// understands operators (util/search-query.js), shown as removable chips,
// which the backend filters by, with words or alone (newest first, in
// pages). Phrases, and the operators of a backend that cannot filter, are
// filtered here over its best word matches. A result opens its message in
// context (a thread reply in its thread).
import { dmPeerName, findChannel, userName } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { openMessage } from '../messages/history.js';
import { jumpToDay } from './jump-to-date.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { closeOverlay, openOverlay } from '../ui/overlay.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../util/format.js';
import { toId } from '../util/ids.js';
import { plainText } from '../util/plain-text.js';
import {
  backendText, completeWith, completionFor, filterParams, hasFilters, matchesSearch, needsBrowserFilter, parseSearch, removeChip,
} from '../util/search-query.js';

const DEBOUNCE_MS = 300;
const LIMIT = 20;
// When results are filtered here, the backend is asked for this many.
const FILTER_POOL = 100;

export const ADD_A_WORD = 'Add a word to search for.';
const MORE = 'More results';

let timer = null;
let latest = 0;
// Cleared once a backend answers filters with messages that do not match
// them: from then on they are filtered here.
let backendFilters = true;

// `text`: a query to start with (searched at once).
export function showSearchModal(text) {
  const open = $('search-modal');
  if (open) {
    const field = open.querySelector('#search-input');
    if (typeof text === 'string') { field.value = text; drawChips(text); runSearch(text); }
    field.focus();
    return;
  }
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
    if (e.target.closest('[data-more]')) { morePage(); return; }
    const day = e.target.closest('[data-jump-day]');
    if (day) { closeOverlay(overlay); jumpToDay(day.getAttribute('data-jump-day')); return; }
    const row = e.target.closest('[data-channel-id]');
    if (!row) return;
    closeOverlay(overlay);
    const thread = row.getAttribute('data-thread-id');
    openMessage(toId(row.getAttribute('data-channel-id')), toId(row.getAttribute('data-message-id')),
      { thread_id: thread ? toId(thread) : null });
  });
  if (typeof text === 'string' && text) {
    input.value = text;
    drawChips(text);
    runSearch(text);
  }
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
  const thread = m.thread_id != null && !Number.isNaN(toId(m.thread_id)) ? '" data-thread-id="' + toId(m.thread_id) : '';
  return '<button type="button" class="dialog-row search-result" role="listitem" data-channel-id="' + toId(m.channel_id) +
    '" data-message-id="' + toId(m.id) + thread + '">' +
    '<span class="dialog-row-main"><strong>' + escapeHtml(m.user_name || userName(m.user_id)) + '</strong>' +
    (channelName ? ' in #' + escapeHtml(channelName) : '') + ' <span class="dialog-row-sub">' + escapeHtml(formatTime(m.created_at)) + '</span>' +
    '<span class="search-result-text" dir="auto">' + escapeHtml(plainText(m.content)) + '</span></span></button>';
}

// The results, a list only while it holds rows (a notice is no list item).
function showResults(results, html, isList) {
  results.innerHTML = html;
  if (isList) results.setAttribute('role', 'list');
  else results.removeAttribute('role');
}

const namesHere = {
  user: (id) => userName(id),
  channel: (id) => { const c = findChannel(id); return c ? c.name : ''; },
};

const idsHere = {
  user: (name) => { const u = state.users.find((x) => String(x.name).toLowerCase() === name); return u ? u.id : undefined; },
  channel: (name) => { const c = channelNamed(name); return c ? c.id : undefined; },
};

// The search whose pages the list shows: its params, and the id before
// which the next page starts (null: no more pages).
let paged = null;

function notice(text) {
  return '<div class="dialog-empty">' + escapeHtml(text) + '</div>';
}

// date: opens the open channel at that day (a search of its own).
function dayRow(day) {
  const channel = state.currentChannel;
  if (!channel) return notice('Open a channel to go to a day in it.');
  return '<div role="listitem"><button type="button" class="dialog-row" data-jump-day="' + escapeHtml(day) + '">' +
    '<i class="bi bi-calendar-event" aria-hidden="true"></i> Open ' + escapeHtml(channel.kind === 'dm' ? dmPeerName(channel) : '#' + channel.name) +
    ' at ' + escapeHtml(day) + '</button></div>';
}

function moreButton() {
  return '<div role="listitem"><button type="button" class="dialog-row search-more" data-more>' + MORE + '</button></div>';
}

async function runSearch(text) {
  const results = $('search-results');
  const note = $('search-note');
  if (!results) return;
  const ticket = ++latest;
  paged = null;
  const q = parseSearch(text);
  const words = backendText(q);
  if (note) note.textContent = '';
  if (q.date !== null) {
    showResults(results, dayRow(q.date), !!state.currentChannel);
    return;
  }
  if (!words && !hasFilters(q)) {
    showResults(results, q.chips.length > 0 ? notice(ADD_A_WORD) : '', false);
    return;
  }
  const filters = filterParams(q, idsHere);
  if (!filters) { showResults(results, notice('No results found.'), false); return; }
  const scope = state.currentWorkspace ? { workspace_id: state.currentWorkspace.id } : {};
  // Phrases are matched here, over the backend's best word matches; so are
  // the operators of a backend that cannot filter.
  const here = q.phrases.length > 0 || !backendFilters;
  const params = here
    ? { ...scope, ...(backendFilters ? filters : legacyScope(q)), query: words, limit: FILTER_POOL }
    : { ...scope, ...filters, limit: LIMIT, ...(words ? { query: words } : {}) };
  if (here && !words) { showResults(results, notice(ADD_A_WORD), false); return; }
  try {
    let messages = await rpc('message.search', params);
    if (ticket !== latest) return;
    messages = Array.isArray(messages) ? messages : [];
    if (!here && needsBrowserFilter(q) && messages.some((m) => !matchesSearch(m, q, namesHere))) {
      // The backend took the words and left the filters.
      backendFilters = false;
      runSearch(text);
      return;
    }
    if (here) {
      const pool = messages.length;
      messages = messages.filter((m) => matchesSearch(m, q, namesHere)).slice(0, LIMIT);
      if (note && needsBrowserFilter(q)) note.textContent = 'Filtered from the best ' + pool + ' text matches';
    } else if (!words && messages.length >= LIMIT) {
      paged = { ticket, params, before: messages[messages.length - 1].id };
    }
    showResults(results, messages.length === 0 ? notice('No results found.') : messages.map(resultHtml).join('') + (paged ? moreButton() : ''),
      messages.length > 0);
  } catch (err) {
    if (ticket !== latest) return;
    // A backend that needs a word answers a search by filters alone with an error.
    const text2 = !words ? ADD_A_WORD : 'Search failed: ' + (err && err.message ? err.message : err);
    showResults(results, notice(text2), false);
  }
}

// What a backend without filters still takes: one channel.
function legacyScope(q) {
  const channel = q.in.length === 1 ? channelNamed(q.in[0]) : null;
  return channel ? { channel_id: channel.id } : {};
}

// The next page of a search by filters alone, newest first.
async function morePage() {
  const results = $('search-results');
  if (!paged || !results || paged.ticket !== latest) return;
  const { ticket, params, before } = paged;
  const button = results.querySelector('[data-more]');
  if (button) { button.disabled = true; button.textContent = 'Loading…'; }
  try {
    const messages = await rpc('message.search', { ...params, before_id: before });
    if (ticket !== latest || !Array.isArray(messages)) return;
    paged = messages.length >= LIMIT ? { ticket, params, before: messages[messages.length - 1].id } : null;
    if (button) button.parentElement.remove();
    results.insertAdjacentHTML('beforeend', messages.map(resultHtml).join('') + (paged ? moreButton() : ''));
  } catch (err) {
    if (ticket !== latest) return;
    if (button) { button.disabled = false; button.textContent = MORE; }
    showToast('Search failed: ' + (err && err.message ? err.message : err), 'error');
  }
}
