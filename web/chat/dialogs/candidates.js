// The people a dialog can offer: "collab.users.available" (federated
// directory users included), or the known users when that call fails.
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { sameId } from '../util/ids.js';

export function availableUsers() {
  return rpc('collab.users.available').then((result) => {
    return result && Array.isArray(result.users) ? result.users : state.users;
  }).catch((err) => {
    logError('collab.users.available failed:', err);
    return state.users;
  }).then((users) => {
    return users.filter((u) => { return !(state.currentUser && u.id != null && sameId(u.id, state.currentUser.id)); });
  });
}
