// The messages tab: a channel's last 50 messages as cards, posting as a
// chosen user, deleting, and the per-channel live socket.
import { loadInto, runAction } from '../actions.js';
import { byId, confirmed, fillSelect, valueOf } from '../dom.js';
import { escapeHtml } from '../../shared/escape.js';
import { formatTime } from '../format.js';
import { renderMarkdown, renderMermaidBlocks } from '../markdown.js';
import { rpcCall } from '../rpc.js';
import { cache, config } from '../state.js';
import { showToast } from '../toast.js';

const PAGE = 50;
let socket = null;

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

function closeSocket() {
  if (!socket) return;
  const old = socket;
  socket = null;
  old.onopen = old.onmessage = old.onclose = old.onerror = null;
  old.close();
}

function scrollToEnd(list) {
  list.scrollTop = list.scrollHeight;
}

// The per-channel socket: new messages are appended as they come.
function openSocket(channelId) {
  closeSocket();
  const proto = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  let ws;
  try {
    ws = new WebSocket(`${proto}//${window.location.host}${config.BASE_PATH}/ws/${channelId}`);
  } catch {
    setSocketStatus('Disconnected', 'text-danger');
    return;
  }
  socket = ws;
  ws.onopen = () => setSocketStatus('Connected to real-time channel', 'text-success');
  ws.onmessage = (event) => {
    if (typeof event.data !== 'string') return;
    let message;
    try { message = JSON.parse(event.data); } catch { return; }
    if (!message || typeof message !== 'object') return;
    const list = byId('msg-list');
    list.insertAdjacentHTML('beforeend', card(message));
    renderMermaidBlocks(list);
    scrollToEnd(list);
  };
  ws.onclose = () => { if (socket === ws) setSocketStatus('Disconnected', 'text-danger'); };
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
    openSocket(channelId);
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

export function deleteMessage(id) {
  if (!confirmed('Delete this message permanently?')) return undefined;
  return runAction(() => rpcCall('message.delete', { id }), { done: 'Message deleted', reload: loadMessages, stats: true });
}
