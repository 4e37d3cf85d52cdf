// The polite live region of the message list: messages of others arriving in
// the open channel are read out, a burst of them as one count. Only the
// region's text changes; the list is not touched.
import { conversationName, isDmKind, userName } from '../core/lookups.js';
import { state } from '../state.js';
import { $ } from '../ui/dom.js';
import { nextAnnouncement } from '../util/announcements.js';
import { plainText } from '../util/plain-text.js';

let burst = null;

function placeName(channel) {
  if (!channel) return '';
  return isDmKind(channel) ? conversationName(channel) : '#' + channel.name;
}

export function announceArrival(message) {
  const region = $('live-announcer');
  if (!region) return;
  const arrival = { place: placeName(state.currentChannel), author: userName(message.user_id), text: plainText(message.content) };
  const next = nextAnnouncement(burst, arrival, Date.now());
  burst = next.burst;
  region.textContent = next.text;
}

// A channel switch starts afresh (the region is cleared, not read out).
export function resetAnnouncements() {
  burst = null;
  const region = $('live-announcer');
  if (region) region.textContent = '';
}
