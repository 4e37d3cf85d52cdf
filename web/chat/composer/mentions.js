// Completion in both composers, driven by the keyboard from the text area:
// under the "@" being typed, matching users, the workspace's groups and the
// channel-wide words ("@channel", "@everyone", "@here"); under ":" and two
// letters, emoji by shortcode.
import { findUser } from '../core/lookups.js';
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { avatarHtml } from '../ui/avatar.js';
import { $, logError } from '../ui/dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { sameId } from '../util/ids.js';
import { CHAR, NAME, SHORTCODES, completeShortcode, emojiQuery } from '../util/emoji-search.js';
import { matchMentions, mentionQuery, moveHighlight } from '../util/mentions.js';
import { emojiTable, loadEmojiTable, onEmojiTable } from '../emoji/names.js';
import { composerFor, updateSendButton } from './composer.js';

const POPUP_IDS = { main: 'mention-popup', thread: 'mention-popup-thread' };
const optionId = (target, i) => (target === 'thread' ? 'mention-thread-option-' : 'mention-option-') + i;
const CLOSED = { open: false, items: [], index: 0, start: -1, target: 'main' };
let completion = CLOSED;
let lastTarget = 'main';   // the composer typed in last

// The workspace's groups, asked for once per workspace when first needed.
let groups = { workspaceId: null, list: [], asked: null };

function workspaceGroups() {
  const ws = state.currentWorkspace;
  if (!ws) return [];
  if (!sameId(groups.workspaceId, ws.id)) {
    groups = { workspaceId: ws.id, list: [], asked: null };
    groups.asked = rpc('group.list', { workspace_id: ws.id }).then((list) => {
      if (sameId(groups.workspaceId, ws.id) && Array.isArray(list)) groups.list = list;
      // The "@" being typed when the answer comes is completed again, with them.
      const input = composerFor(lastTarget).input;
      if (input && document.activeElement === input) onComposerInput(lastTarget);
    }).catch((err) => { logError('group.list failed:', err); });
  }
  return groups.list;
}

// Names that come while a ":" is being typed complete it at once.
onEmojiTable(() => {
  const input = composerFor(lastTarget).input;
  if (input && document.activeElement === input) onComposerInput(lastTarget);
});

export function isMentionListOpen() {
  return completion.open;
}

// On every input of a composer (`target` 'main' or 'thread').
export function onComposerInput(target) {
  const input = composerFor(target).input;
  if (!input) return;
  updateSendButton(target);
  lastTarget = target;
  const before = input.value.slice(0, input.selectionStart);
  const known = workspaceGroups();
  let found = mentionQuery(before);
  let items = found ? matchMentions(state.users, known, found.query) : [];
  if (!found) {
    found = emojiQuery(before);
    if (found && !emojiTable()) loadEmojiTable();
    items = found && emojiTable() ? completeShortcode(emojiTable(), found.query).map((e) => ({
      kind: 'emoji', name: ':' + e[SHORTCODES].split(' ')[0] + ':', detail: e[NAME], id: e[CHAR],
    })) : [];
  }
  if (completion.open && completion.target !== target) closeMentionPopup();
  if (items.length === 0) { closeMentionPopup(); return; }
  completion = { open: true, items, index: Math.min(completion.index, items.length - 1), start: found.start, target };
  if (!(completion.index >= 0)) completion.index = 0;
  renderMentionPopup();
}

export const onMainInput = () => onComposerInput('main');
export const onThreadInput = () => onComposerInput('thread');

// Keys of a composer while its list is open; true when the key was the list's.
export function handleMentionKey(e) {
  if (!completion.open || e.target !== composerFor(completion.target).input) return false;
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    completion.index = moveHighlight(completion.index, completion.items.length, e.key === 'ArrowDown' ? 1 : -1);
    renderMentionPopup();
    return true;
  }
  if (e.key === 'Enter' || e.key === 'Tab') {
    // The list's pick wins over sending.
    e.preventDefault();
    pickMention(completion.index);
    return true;
  }
  if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    closeMentionPopup();
    return true;
  }
  return false;
}

function itemAvatar(item) {
  if (item.kind === 'user') return avatarHtml(item.name, 'avatar-xs', item.id);
  if (item.kind === 'emoji') return '<span class="avatar avatar-xs mention-icon" aria-hidden="true">' + escapeHtml(item.id) + '</span>';
  const icon = item.kind === 'group' ? 'bi-people-fill' : 'bi-megaphone-fill';
  return '<span class="avatar avatar-xs mention-icon" aria-hidden="true"><i class="bi ' + icon + '"></i></span>';
}

function renderMentionPopup() {
  const popup = $(POPUP_IDS[completion.target]);
  const input = composerFor(completion.target).input;
  if (!popup) return;
  popup.innerHTML = completion.items.map((item, i) => {
    const active = i === completion.index;
    return '<div class="mention-item' + (active ? ' active' : '') + '" id="' + optionId(completion.target, i) +
      '" role="option" aria-selected="' + active + '" data-action="mention" data-mention-index="' + i + '">' +
      itemAvatar(item) + '<span class="mention-name">' + escapeHtml(item.name) + '</span>' +
      '<span class="mention-email">' + escapeHtml(item.detail) + '</span></div>';
  }).join('');
  popup.classList.add('open');
  if (input) input.setAttribute('aria-activedescendant', optionId(completion.target, completion.index));
}

export function closeMentionPopup() {
  const target = completion.target;
  completion = CLOSED;
  for (const which of [target, 'main']) {
    const popup = $(POPUP_IDS[which]);
    if (popup) { popup.classList.remove('open'); popup.innerHTML = ''; }
    const input = composerFor(which).input;
    if (input) input.removeAttribute('aria-activedescendant');
  }
}

// Replaces "@query" by "@name " (or ":query" by its emoji) and puts the
// caret after it.
function insertName(name, emoji) {
  const target = completion.target;
  const input = composerFor(target).input;
  if (!input || completion.start < 0) { closeMentionPopup(); return; }
  const start = completion.start;
  const text = emoji || '@' + name + ' ';
  input.value = input.value.slice(0, start) + text + input.value.slice(input.selectionStart);
  input.focus();
  input.setSelectionRange(start + text.length, start + text.length);
  closeMentionPopup();
  updateSendButton(target);
}

// The list's entry at `index` (a click or Enter).
export function pickMention(index) {
  const item = completion.items[index];
  if (!item) { closeMentionPopup(); return; }
  insertName(item.name, item.kind === 'emoji' ? item.id : null);
}

// Picks a user by id, as the page's markup did before groups were offered.
export function insertMention(userId) {
  const user = findUser(userId);
  if (!user) { closeMentionPopup(); return; }
  insertName(user.name);
}
