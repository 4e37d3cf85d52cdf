// Huddle controls: the header button, the anchor cards' Join/Leave, the
// sidebar indicator's click, the huddle bar and the indicator poll. They
// drive the optional huddle module; without it they say it is not loaded.
import { hooks } from '../core/hooks.js';
import { messageListEl } from '../messages/elements.js';
import { loadMessages, renderMessages } from '../messages/list.js';
import { state } from '../state.js';
import { openThread } from '../threads/thread.js';
import { $, logError } from '../ui/dom.js';
import { showToast } from '../ui/toast.js';
import { escapeHtml } from '../../shared/escape.js';
import { avatarColour, initials } from '../util/format.js';
import { toId } from '../util/ids.js';
import { refreshChannelHuddleIndicator } from './indicator.js';
import { huddleManager, inHuddleOf } from '../core/huddle-manager.js';
import { dmPeerName } from '../core/lookups.js';

const POLL_MS = 30000;

let pollTimer = null;

function managerOrToast() {
  const manager = huddleManager();
  if (!manager) showToast('Huddle feature not loaded', 'error');
  return manager;
}

function callState(manager) {
  try { return (manager && manager.getState && manager.getState()) || {}; } catch (e) { return {}; }
}

export function toggleHuddle() {
  const channel = state.currentChannel;
  if (!channel || !state.currentUser) return Promise.resolve();
  const manager = managerOrToast();
  if (!manager) return Promise.resolve();
  if (callState(manager).active) return huddleLeave();
  return joinHuddle(manager, channel);
}

async function joinHuddle(manager, channel) {
  let huddle;
  try {
    huddle = await manager.joinHuddle(channel.id);
  } catch (err) {
    showToast('Failed to start huddle: ' + (err && err.message ? err.message : err), 'error');
    return;
  }
  try {
    if (huddle && huddle.thread_message_id != null) {
      await loadMessages();
      await openThread(toId(huddle.thread_message_id));
    }
    await refreshChannelHuddleIndicator(channel.id);
  } catch (err) {
    logError('After joining the huddle:', err);
  }
}

export async function joinHuddleFromSidebar(channelId) {
  const manager = managerOrToast();
  if (!manager) return;
  await hooks.selectChannel(channelId);
  if (!callState(manager).active && state.currentChannel) await joinHuddle(manager, state.currentChannel);
}

export async function huddleLeave() {
  const manager = managerOrToast();
  if (!manager) return;
  const channel = state.currentChannel;
  try {
    await manager.leaveHuddle();
  } catch (err) {
    logError('Leaving the huddle failed:', err);
  }
  if (channel) await refreshChannelHuddleIndicator(channel.id);
}

export async function huddleToggleMute() {
  const manager = managerOrToast();
  if (!manager) return;
  try {
    await manager.toggleMute();
  } catch (err) {
    logError('Muting failed:', err);
  }
}

export async function huddleToggleScreenShare() {
  const manager = managerOrToast();
  if (!manager || typeof manager.toggleScreenShare !== 'function') return;
  try {
    await manager.toggleScreenShare();
  } catch (err) {
    logError('Screen sharing failed:', err);
  }
}

export function initHuddleUI() {
  const manager = huddleManager();
  if (!manager) return;
  if (typeof manager.setOnStateChange === 'function') {
    manager.setOnStateChange((call) => {
      renderHuddleBar(call);
      const list = messageListEl();
      if (list && list.querySelector('.huddle-card')) renderMessages();
    });
  }
  renderHuddleBar(callState(manager));
  stopHuddlePoll();
  pollTimer = setInterval(() => {
    const channel = state.currentChannel;
    if (!channel || inHuddleOf(channel.id)) return;
    refreshChannelHuddleIndicator(channel.id).catch((err) => { logError('Huddle poll failed:', err); });
  }, POLL_MS);
}

export function stopHuddlePoll() {
  if (pollTimer) clearInterval(pollTimer);
  pollTimer = null;
}

// "Huddle in #general"; in a direct message, "Huddle with" the peer or,
// for a group, its members' names as the channel shows them.
function huddleTitle(channel) {
  if (!channel) return 'Huddle in #';
  if (channel.kind === 'dm' || channel.kind === 'group_dm') return 'Huddle with ' + (dmPeerName(channel) || channel.name || '');
  return 'Huddle in #' + channel.name;
}

export function renderHuddleBar(call) {
  const bar = $('huddle-bar');
  const button = $('huddle-btn');
  const label = $('huddle-btn-label');
  const active = !!(call && call.active);
  if (bar) bar.hidden = !active;
  if (button) button.classList.toggle('active', active);
  if (label) label.textContent = active ? 'In huddle' : 'Huddle';
  if (!active) return;
  const title = $('huddle-bar-title');
  if (title) title.textContent = huddleTitle(state.currentChannel);
  const people = $('huddle-participants');
  if (people) {
    people.innerHTML = (Array.isArray(call.participants) ? call.participants : []).map((p) => {
      const name = p.user_name || '';
      return '<div class="huddle-avatar' + (p.speaking ? ' speaking' : '') + (p.muted ? ' muted' : '') + '"' +
        ' title="' + escapeHtml(name + (p.speaking ? ' (speaking)' : '')) + '" style="background:' + avatarColour(name) + '">' +
        escapeHtml(initials(name)) + '</div>';
    }).join('');
  }
  const share = $('huddle-share-btn');
  if (share) {
    share.hidden = !call.canShare && !call.sharing;
    share.classList.toggle('active', !!call.sharing);
    share.title = call.sharing ? 'Stop sharing' : 'Share screen';
    share.setAttribute('aria-pressed', call.sharing ? 'true' : 'false');
    const shareLabel = $('huddle-share-label');
    if (shareLabel) shareLabel.textContent = call.sharing ? 'Stop sharing' : 'Share screen';
  }
  const mute = $('huddle-mute-btn');
  if (mute) {
    mute.innerHTML = '<i class="bi ' + (call.muted ? 'bi-mic-mute' : 'bi-mic') + '" aria-hidden="true"></i>';
    mute.title = call.muted ? 'Unmute' : 'Mute';
    mute.setAttribute('aria-pressed', call.muted ? 'true' : 'false');
  }
}
