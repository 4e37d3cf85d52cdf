// The address bar: the client writes the route of what it opens and tells
// its own writes from routes the user enters.
import { parseRoute, routeHash } from '../util/routes.js';

// The fragment the client wrote last. Its hashchange events (one per write,
// all seen after the last write) are the client's own and are not followed.
let written = null;
// How many routes the client has written: something opened since a moment.
let writes = 0;
export const routeWrites = () => writes;

export const currentRoute = () => parseRoute(window.location.hash);

export const writeRoute = (parts) => {
  const hash = routeHash(parts);
  if (window.location.hash === hash) return;
  written = hash;
  writes += 1;
  window.location.hash = hash;
};

// Names `parts` in the address bar without a new history entry or navigation.
export const replaceRoute = (parts) => {
  const hash = routeHash(parts);
  if (window.location.hash === hash) return;
  written = hash;
  writes += 1;
  window.history.replaceState(window.history.state, '', hash);
};

// Whether the fragment now shown is the client's own last write; a fragment
// that is not forgets it.
export const isOwnRoute = () => {
  if (written !== null && window.location.hash === written) return true;
  written = null;
  return false;
};
