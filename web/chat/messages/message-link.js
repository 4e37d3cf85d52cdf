// Links to a message: the page's address with the route to it (workspace,
// channel, message). Following one is history.js's openMessage.
import { routeHash } from '../util/routes.js';
import { state } from '../state.js';
import { copyToClipboard } from './actions.js';

export function messageLink(message) {
  const ws = state.currentWorkspace;
  const here = window.location.origin + window.location.pathname + window.location.search;
  return here + routeHash([ws ? ws.id : '', message.channel_id, 'msg', message.id]);
}

export function copyMessageLink(message) {
  return copyToClipboard(messageLink(message), 'Link copied');
}
