// Sending what waits in the outbox, oldest first, one at a time, while this
// tab alone holds the claim to send. Each item carries the client key it was
// given when queued; message.send passes it as `client_key`, and a backend
// that knows keys answers a repeat with the message it already stored.
//
// An attempt whose answer never came may have reached the server. Before
// sending it again the outbox looks for the person's own message: the one
// with its client key where the backend echoes keys, else one with its text
// that is newer than what was known before the first attempt. Once an item
// is known as message M, M is no other item's: an item of that conversation
// not yet sent will be stored after M, so its `sinceId` moves up to M; one
// already sent notes M in `notMine`. So one stored "ok" can never count as
// the arrival of two.
import { changeItems, outboxItems, reloadOutbox, removeItem } from '../data/outbox.js';

// A JSON-RPC error is the backend's answer; anything else (no network, no
// answer in time, a router's error page) leaves the outcome open.
export function isAnswered(err) {
  return err instanceof Error && !(err instanceof TypeError) && !/^(no answer within|HTTP \d)/.test(err.message);
}

const sameConversation = (a, b) => a.channel_id === b.channel_id && (a.thread_id ?? null) === (b.thread_id ?? null);

// The stored message that is `item`'s, in `list`, or null.
export function findArrival(list, item, userId) {
  return (Array.isArray(list) ? list : []).find((m) => {
    if (!m || Number(m.user_id) !== userId) return false;
    if (m.client_key != null) return m.client_key === item.key;
    const id = Number(m.id);
    return id > item.sinceId && m.content === item.content && !(item.notMine || []).includes(id);
  }) || null;
}

// Runs until nothing waits. `deps`: { userId, call(method, params),
// renew() -> Promise<boolean> (false: the claim was lost), delivered(item,
// message), refused(item), signedIn() }.
export async function drainOutbox(deps) {
  for (;;) {
    if (!deps.signedIn()) return;
    await reloadOutbox();
    const item = outboxItems().find((it) => it.status === 'sending');
    if (!item) return;
    const outcome = await attempt(item, deps);
    if (outcome === 'lost-claim') return;
    if (outcome === 'sent') continue;
    // The backend said no: waiting for the connection will not help.
    const auto = outcome === 'unreachable';
    let kept = false;
    await changeItems((list) => {
      const it = list.find((o) => o.key === item.key);
      if (!it) return;
      kept = true;
      it.status = 'failed';
      it.auto = auto;
      // Without the network the ones behind it wait too, so none overtakes it.
      if (auto) list.forEach((o) => { if (o.status === 'sending') { o.status = 'failed'; o.auto = true; } });
    });
    if (kept && !auto) deps.refused(item);
  }
}

// 'sent', 'unreachable' (no answer: may be retried by itself), 'refused', or
// 'lost-claim' (another tab sends now). The claim is renewed before each call.
async function attempt(item, deps) {
  try {
    if (item.wentOut) {
      if (!(await deps.renew())) return 'lost-claim';
      const list = item.thread_id != null
        ? await deps.call('thread.replies', { thread_id: item.thread_id })
        : await deps.call('message.list', item.sinceId > 0
          ? { channel_id: item.channel_id, since_id: item.sinceId, limit: 100 }
          : { channel_id: item.channel_id, limit: 100 });
      const arrived = findArrival(list, item, deps.userId);
      if (arrived) { await delivered(item, arrived, deps); return 'sent'; }
    }
    const params = { channel_id: item.channel_id, user_id: deps.userId, content: item.content, client_key: item.key };
    if (item.thread_id != null) params.thread_id = item.thread_id;
    const ids = item.attachments.map((a) => a.id);
    if (ids.length > 0) params.attachment_ids = ids;
    let present = false;
    await changeItems((list) => {
      list.forEach((it) => { if (it.key === item.key) { it.wentOut = true; present = true; } });
    });
    // Discarded meanwhile, in this tab or another.
    if (!present) return 'sent';
    if (!(await deps.renew())) return 'lost-claim';
    const message = await deps.call('message.send', params);
    await delivered(item, message, deps);
    return 'sent';
  } catch (err) {
    if (deps.logError) deps.logError('message.send failed:', err);
    return isAnswered(err) ? 'refused' : 'unreachable';
  }
}

async function delivered(item, message, deps) {
  const id = message && Number(message.id);
  await removeItem(item.key, Number.isFinite(id) ? (rest) => {
    rest.forEach((it) => {
      if (!sameConversation(it, item) || id <= it.sinceId) return;
      if (!it.wentOut) it.sinceId = id;
      else if (!(it.notMine || []).includes(id)) it.notMine = (it.notMine || []).concat(id);
    });
  } : undefined);
  deps.delivered(item, message);
}
