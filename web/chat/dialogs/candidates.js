// The people a dialog can offer: "collab.users.available" (federated
// directory users included), or the known users when that call fails.
import { rpc } from '../core/rpc.js';
import { state } from '../state.js';
import { logError } from '../ui/dom.js';
import { sameId } from '../util/ids.js';

export async function availableUsers() {
  let users = state.users;
  try {
    const result = await rpc('collab.users.available');
    if (result && Array.isArray(result.users)) users = result.users;
  } catch (err) {
    logError('collab.users.available failed:', err);
  }
  return users.filter((u) => !(state.currentUser && u.id != null && sameId(u.id, state.currentUser.id)));
}
