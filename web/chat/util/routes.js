// Address-bar routes: #/<workspace>/<channel>[/<msg|thread|edit>/<message>],
// each part percent-encoded.
import { toId } from './ids.js';

const ACTIONS = ['msg', 'thread', 'edit'];

// The route named by a fragment: { workspaceId, channelId, action, messageId },
// each present only when the fragment names it with a valid id.
export function parseRoute(hash) {
  const parts = String(hash || '').replace(/^#/, '').replace(/^\//, '').split('/')
    .filter((part) => part.length > 0)
    .map((part) => { try { return decodeURIComponent(part); } catch (e) { return part; } });
  const route = {};
  if (parts.length > 0 && !Number.isNaN(toId(parts[0]))) route.workspaceId = toId(parts[0]);
  if (parts.length > 1 && !Number.isNaN(toId(parts[1]))) route.channelId = toId(parts[1]);
  if (parts.length > 3 && ACTIONS.includes(parts[2]) && !Number.isNaN(toId(parts[3]))) {
    route.action = parts[2];
    route.messageId = toId(parts[3]);
  }
  return route;
}

// The fragment of a route given as its parts, e.g. [1, 2, 'thread', 3].
export function routeHash(parts) {
  return '#/' + parts.map((part) => encodeURIComponent(String(part))).join('/');
}
