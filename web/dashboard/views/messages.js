// The messages tab: a channel's last 50 messages as cards, posting as a
// chosen user, deleting, and the live feed of the channel shown.
import { loadInto, runAction } from '../actions.js';
import { byId, confirmed, fillSelect, valueOf } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../format.js';
import { renderMarkdown, renderMermaidBlocks } from '../markdown.js';
import { rpcCall } from '../rpc.js';
import { liveOpen, liveUserId, startLiveMessages, stopLiveMessages } from '../live-messages.js';
import { cache } from '../state.js';
import { showToast } from '../toast.js';

const PAGE = 50;

function authorLabel(userId) {
  const user = cache.users.find((u) => u.id === userId);
  if (user) return user.name;
  return userId === null || userId === undefined ? 'unknown user' : `user ${userId}`;
}

function card(message) {
  const badges = [
    message.deleted_at ? '<span class="badge text-bg-danger">deleted</span>' : '',
    message.edited_at ? '<span class="badge text-bg-secondary">edited</span>' : '',
    message.thread_id ? '<span class="badge text-bg-info">reply</span>' : '',
  ].join(' ');
  // Focusable, so the keyboard's context-menu key reaches the card's menu too.
  return `<article class="msg-card${message.deleted_at ? ' msg-deleted' : ''}" tabindex="0" data-kind="message" data-id="${escapeHtml(message.id)}">`
    + '<header class="msg-meta">'
    + `<strong>${escapeHtml(authorLabel(message.user_id))}</strong>`
    + `<span class="small text-body-secondary">#${escapeHtml(message.user_id ?? '-')}</span>`
    + `<time class="small text-body-secondary">${escapeHtml(formatTime(message.created_at))}</time>`
    + `<span class="msg-badges">${badges}</span></header>`
    + `<div class="markdown-body msg-content">${renderMarkdown(message.content)}</div></article>`;
}

function chosenChannel() {
  const value = valueOf('msg-ch-select');
  return value ? Number(value) : null;
}

function setSocketStatus(text, cls) {
  const status = byId('ws-status');
  if (!status) return;
  status.textContent = text;
  status.className = `ms-auto small ${cls}`;
}

function scrollToEnd(list) {
  list.scrollTop = list.scrollHeight;
}

const LIVE_TEXT = 'Connected to real-time channel';
const NOT_MEMBER_TEXT = 'Live only in channels you are in: this one refreshes every 10 s';

// The channel shown, from the selector's last list.
const shownChannel = () => channelsShown.find((c) => Number(c.id) === chosenChannel()) || null;
let channelsShown = [];

function showLiveState(open) {
  if (!open) { setSocketStatus('Disconnected', 'text-danger'); return; }
  const channel = shownChannel();
  const me = liveUserId();
  const member = !channel || !Array.isArray(channel.members) || channel.members.some((id) => Number(id) === me);
  if (member) setSocketStatus(LIVE_TEXT, 'text-success');
  else setSocketStatus(NOT_MEMBER_TEXT, 'text-body-secondary');
}

function cardOf(id) {
  return byId('msg-list').querySelector(`.msg-card[data-id="${CSS.escape(String(id))}"]`);
}

// Events of the channel shown change its list; the others are not its.
function onLiveEvent(ev) {
  const channelId = chosenChannel();
  const list = byId('msg-list');
  if (!channelId || !list) return;
  const message = ev.message;
  if ((ev.type === 'message.created' || ev.type === 'message.updated') && message && Number(message.channel_id) === channelId) {
    const known = cache.messages.findIndex((m) => m.id === message.id);
    if (known === -1) cache.messages.push(message);
    else cache.messages[known] = { ...cache.messages[known], ...message };
    const old = cardOf(message.id);
    const html = card(known === -1 ? message : cache.messages[known]);
    if (old) old.outerHTML = html;
    else if (ev.type === 'message.created') {
      const empty = list.querySelector(':scope > p');
      if (empty && !list.querySelector('.msg-card')) empty.remove();
      list.insertAdjacentHTML('beforeend', html);
    }
    renderMermaidBlocks(list);
    scrollToEnd(list);
  } else if (ev.type === 'message.deleted' && ev.message_id != null) {
    const old = cardOf(ev.message_id);
    if (old) { old.classList.add('msg-deleted'); old.querySelector('.msg-badges').insertAdjacentHTML('afterbegin', '<span class="badge text-bg-danger">deleted</span> '); }
  }
}

// The feed runs while a channel is shown.
function openSocket() {
  startLiveMessages({ onEvent: onLiveEvent, onState: showLiveState, onReopen: () => { loadMessages(); } });
  showLiveState(liveOpen());
}

function closeSocket() {
  stopLiveMessages();
}

export function loadMessages() {
  const list = byId('msg-list');
  const channelId = chosenChannel();
  if (!channelId) {
    closeSocket();
    setSocketStatus('', 'text-body-secondary');
    list.innerHTML = '<p class="text-body-secondary m-2">Select a workspace and channel to view messages</p>';
    return Promise.resolve();
  }
  return loadInto('messages', async () => {
    const messages = (await rpcCall('message.list', { channel_id: channelId, limit: PAGE })) || [];
    if (chosenChannel() !== channelId) return;
    cache.messages = messages;
    list.innerHTML = messages.length ? messages.map(card).join('')
      : '<p class="text-body-secondary m-2">No messages in this channel</p>';
    await renderMermaidBlocks(list);
    scrollToEnd(list);
    openSocket();
  });
}

// The channel selector follows the chosen workspace.
export async function loadMessageChannels() {
  const ws = valueOf('msg-ws-select');
  let channels = [];
  if (ws) {
    try {
      channels = (await rpcCall('channel.list', { workspace_id: Number(ws) })) || [];
    } catch (error) {
      showToast(`Failed to load channels: ${error.message}`, 'error');
    }
  }
  channelsShown = channels;
  fillSelect('msg-ch-select', channels, (c) => `# ${c.name}`);
  await loadMessages();
}

export async function sendMessage() {
  const channelId = chosenChannel();
  if (!channelId) { showToast('Select a channel', 'warning'); return; }
  const user = valueOf('msg-user-select');
  if (!user) { showToast('Select a user', 'warning'); return; }
  const input = byId('msg-input');
  const content = input.value;
  if (!content.trim()) return;
  try {
    await rpcCall('message.send', { channel_id: channelId, user_id: Number(user), content });
  } catch (error) {
    showToast(`Error: ${error.message}`, 'danger');
    return;
  }
  input.value = '';
  await loadMessages();
}

export function findMessage(id) {
  return cache.messages.find((m) => m.id === id);
}

export function updateMessage(id, content) {
  return runAction(() => rpcCall('message.update', { id, content }), {
    done: 'Message updated', modal: 'mdEditorModal', reload: loadMessages,
  });
}

export async function deleteMessage(id) {
  if (!(await confirmed('Delete this message permanently?', 'Delete'))) return undefined;
  return runAction(() => rpcCall('message.delete', { id }), { done: 'Message deleted', reload: loadMessages, stats: true });
}
