// The sidebar's huddle indicators: which channels have an active huddle, as
// the huddle module reports it.
import { findIn } from '../core/lookups.js';
import { loadMessages } from '../messages/list.js';
import { redrawHuddleCard } from '../messages/redraw.js';
import { renderChannelList } from '../sidebar/channel-list.js';
import { isOpenChannel, state } from '../state.js';
import { logError } from '../ui/dom.js';
import { sameId, toId } from '../util/ids.js';
import { huddleManager } from '../core/huddle-manager.js';

// Asks the huddle module for the channel's active huddle and redraws the
// sidebar. In the open channel, an ended huddle reloads the messages (its
// anchor now reads as ended) and an active one redraws its anchor card.
export async function refreshChannelHuddleIndicator(channelId) {
  const manager = huddleManager();
  const id = toId(channelId);
  if (!manager || typeof manager.list !== 'function' || Number.isNaN(id)) return;
  const wasActive = !!state.activeHuddles[id];
  try {
    const list = await manager.list(id);
    const huddle = Array.isArray(list) && list.length > 0 ? list[0] : null;
    if (huddle) state.activeHuddles[id] = huddle;
    else delete state.activeHuddles[id];
    renderChannelList();
    if (!isOpenChannel(id)) return;
    if (wasActive && !huddle) {
      await loadMessages();
      return;
    }
    const anchor = huddle ? findIn(state.messages, huddle.thread_message_id) : null;
    if (anchor) redrawHuddleCard(anchor);
  } catch (err) {
    logError('Huddle list failed:', err);
    delete state.activeHuddles[id];
    renderChannelList();
  }
}

// The channel a huddle event is about: named by the event, else the channel
// whose active huddle is the event's room (events about leaving and ending
// name only the room), else the open channel.
export function huddleChannelOf(ev) {
  if (ev.channel_id != null) return ev.channel_id;
  if (ev.room && ev.room.channel_id != null) return ev.room.channel_id;
  const roomId = ev.room_id != null ? ev.room_id : ev.room && ev.room.id;
  if (roomId != null) {
    for (const [channelId, huddle] of Object.entries(state.activeHuddles)) {
      if (sameId(huddle.room_id != null ? huddle.room_id : huddle.id, roomId)) return toId(channelId);
    }
  }
  return state.currentChannel ? state.currentChannel.id : null;
}
