// A live event's change to the data, made before anything is drawn. The
// dispatcher (app/live-events.js) applies an event here, then redraws what
// the answer names. `context` is { me, openChannelId, atPresent }: the
// signed-in user's id, the open channel's (or null), and whether its loaded
// feed reaches the newest message (an older stretch shown takes none).
import { messageIn } from './ids.js';
import { addThreadReply, addToFeed, countReply, feedChannelId, feedMessages } from './messages.js';
import { noteArrival } from './unread.js';

// message.created: { message, previous (the feed's message before it),
// feed, thread, replyCounted, unread } with booleans for what changed.
function created(message, { me, openChannelId, atPresent }) {
  const out = { message, previous: null, feed: false, thread: false, replyCounted: false, unread: false };
  if (!message || message.id == null) return out;
  messageIn(message);
  const own = message.user_id === me;
  if (message.thread_id != null) {
    out.thread = addThreadReply(message);
    out.replyCounted = !own && countReply(message);
    return out;
  }
  if (openChannelId != null && message.channel_id === openChannelId && feedChannelId() === openChannelId) {
    if (atPresent === false) return out;
    const feed = feedMessages();
    out.previous = feed[feed.length - 1] || null;
    out.feed = addToFeed(message);
    return out;
  }
  out.unread = noteArrival(message, own);
  return out;
}

export function applyLiveEvent(ev, context) {
  switch (ev && ev.type) {
    case 'message.created': return created(ev.message, context);
    default: return null;
  }
}
