// The one pattern of the tables: load, cache, draw the rows (or the empty
// text), set the tab's badge; failures toast and keep the rows drawn before.
import { loadInto } from '../actions.js';
import { byId, setBadge, tableMessage } from '../dom.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';

// `name`: the plural (cache key, badge, failure toast); `stillWanted()` is
// false when the choice the call was made for has changed meanwhile.
export function loadTable({ name, method, params = {}, tbody, columns, empty, row, stillWanted = () => true, drawn }) {
  return loadInto(name, async () => {
    const list = (await rpcCall(method, params)) || [];
    if (!stillWanted()) return;
    cache[name] = list;
    const body = byId(tbody);
    if (!list.length) tableMessage(body, columns, empty);
    else body.innerHTML = list.map(row).join('');
    setBadge(name, list.length);
    if (drawn) drawn(list);
  });
}
