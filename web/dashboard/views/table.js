// The one pattern of the tables: load, cache, draw the rows (or the empty
// text), set the tab's badge; failures toast and keep the rows drawn before.
import { loadInto } from '../actions.js';
import { byId, setBadge, tableMessage } from '../dom.js';
import { createLoadOrder } from '../load-order.js';
import { rpcCall } from '../rpc.js';
import { cache } from '../state.js';

// `name`: the plural (cache key, badge, failure toast); `stillWanted()` is
// false when the choice the call was made for has changed meanwhile.
// Overlapping loads of one table: see load-order.js.
const orders = {};

// `filter` keeps the rows to draw; the cache and badge hold the whole list.
export function loadTable({ name, method, params = {}, tbody, columns, empty, row, stillWanted = () => true, drawn, filter }) {
  orders[name] ??= createLoadOrder();
  const order = orders[name];
  const ticket = order.next();
  return loadInto(name, async () => {
    const list = (await rpcCall(method, params)) || [];
    if (!stillWanted() || !order.take(ticket)) return;
    cache[name] = list;
    const body = byId(tbody);
    const rows = filter ? list.filter(filter) : list;
    if (!rows.length) tableMessage(body, columns, empty);
    else body.innerHTML = rows.map(row).join('');
    setBadge(name, list.length);
    if (drawn) drawn(list);
  });
}
