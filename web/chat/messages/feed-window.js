// The edges of the open channel's loaded feed (its messages are
// state.messages): whether older or newer messages lie beyond what is loaded,
// and whether this backend can page older ones in at all.
import { feedChannelId, setFeed } from '../data/messages.js';

export const feedEdges = { hasOlder: false, hasNewer: false, olderUnavailable: false };

export function setFeedEdges(edges) {
  feedEdges.hasOlder = !!edges.hasOlder;
  feedEdges.hasNewer = !!edges.hasNewer;
  feedEdges.olderUnavailable = !!edges.olderUnavailable;
}

// The loaded feed ends at the channel's newest message: live messages join it.
export function atPresent() {
  return !feedEdges.hasNewer;
}

// The loaded stretch becomes exactly `messages` (oldest first): a page
// loaded, pages added at an edge or fallen out. Every change of the stretch
// as a whole goes through here.
export function setWindowMessages(messages) {
  setFeed(feedChannelId(), messages);
}
