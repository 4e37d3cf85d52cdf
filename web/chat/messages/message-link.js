// Links to a message: the page's address with the route to it (workspace,
// channel, message), and going to a message named by a route or a search
// result once its channel is open.
import { routeHash } from '../util/routes.js';
import { state } from '../state.js';
import { showToast } from '../ui/toast.js';
import { copyToClipboard } from './actions.js';
import { scrollToMessage } from './scroll.js';

export const OLDER_THAN_LOADED = 'That message is older than the messages loaded here';

export function messageLink(message) {
  const ws = state.currentWorkspace;
  const here = window.location.origin + window.location.pathname + window.location.search;
  return here + routeHash([ws ? ws.id : '', message.channel_id, 'msg', message.id]);
}

export function copyMessageLink(message) {
  return copyToClipboard(messageLink(message), 'Link copied');
}

// Scrolls the open channel to the message and highlights it, or says that it
// is older than the loaded messages. Returns whether it was shown.
export function goToLoadedMessage(id) {
  if (scrollToMessage(id)) return true;
  showToast(OLDER_THAN_LOADED);
  return false;
}
