// The soak's closing report: traffic, signals, lost events, errors and the
// service's memory over time, and whether the run was clean.
import { DELIVERY_SLACK_MS, tally } from './ledger.mjs';

const mb = (kb) => (kb / 1024).toFixed(1);

// Least-squares slope of RSS over time, in KB per minute.
function trendKbPerMinute(samples) {
  const n = samples.length;
  if (n < 2) return 0;
  const mx = samples.reduce((a, s) => a + s.at, 0) / n, my = samples.reduce((a, s) => a + s.rssKb, 0) / n;
  const covariance = samples.reduce((a, s) => a + (s.at - mx) * (s.rssKb - my), 0);
  const variance = samples.reduce((a, s) => a + (s.at - mx) ** 2, 0);
  return (covariance / variance) * 60000;
}

const quantile = (sorted, q) => (sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] : 0);
const seconds = (ms) => (ms / 1000).toFixed(1);

// The rolling upgrade's figures: restarts, sockets moved and their reconnects, failed /rpc calls.
function rollingLines(rolls, reconnectMs, counts, failures) {
  if (!rolls.length) return [];
  const stops = rolls.map((r) => r.exitedAt - r.at).sort((a, b) => a - b);
  const ready = rolls.map((r) => r.readyAt - r.at).sort((a, b) => a - b);
  const reconnects = [...reconnectMs].sort((a, b) => a - b);
  const perInstance = {};
  for (const r of rolls) perInstance[r.instance] = (perInstance[r.instance] || 0) + 1;
  const rpcFailed = [failures.outside, failures.during]
    .flatMap((bucket) => Object.entries(bucket)).filter(([kind]) => kind.startsWith('rpc')).reduce((n, [, v]) => n + v, 0);
  return [
    `rolling restarts: ${rolls.length} (${Object.entries(perInstance).map(([n, k]) => `instance ${n}: ${k}`).join(', ')});` +
      ` the stop took ${seconds(quantile(stops, 0.5))} s (median), at most ${seconds(stops.at(-1))} s;` +
      ` serving again ${seconds(quantile(ready, 0.5))} s after the signal (median), at most ${seconds(ready.at(-1))} s`,
    `sockets moved by a stop (closed with 1001): ${counts.moved}; time to reconnect (from the close to the next open,` +
      ` 1 s client back-off included): median ${seconds(quantile(reconnects, 0.5))} s, p99 ${seconds(quantile(reconnects, 0.99))} s,` +
      ` max ${seconds(reconnects.at(-1) ?? 0)} s`,
    `/rpc calls failed: ${rpcFailed}`,
  ];
}

function memoryLines(samples, warmupEndsAt, clock) {
  const after = samples.filter((s) => s.at >= warmupEndsAt);
  const start = samples[0], warm = after[0] ?? samples.at(-1), end = samples.at(-1);
  const slope = trendKbPerMinute(after);
  return [
    `service memory: RSS ${mb(start.rssKb)} MB at the start (${start.sockets} sockets), ${mb(warm.rssKb)} MB after warm-up (${clock(warm.at)}),` +
      ` ${mb(end.rssKb)} MB at the end, at most ${mb(Math.max(...samples.map((s) => s.rssKb)))} MB;` +
      ` trend after warm-up ${slope >= 0 ? '+' : ''}${slope.toFixed(0)} KB/min over ${after.length} samples`,
    `service descriptors: ${warm.fds} after warm-up, ${end.fds} at the end, at most ${Math.max(...samples.map((s) => s.fds))}`,
  ];
}

// Returns { lines, clean }. `failures` splits counts into those during
// backend restarts and `outside` them; `samples` are { at, rssKb, fds, sockets }.
export function report({ tabs, tabsByChannel, messages, restarts, rolls = [], reconnectMs = [], counts, failures, samples, warmupEndsAt, clock }) {
  const sum = (key) => tabs.reduce((n, t) => n + t.counts[key], 0);
  const reasons = {};
  for (const t of tabs) for (const [r, n] of Object.entries(t.reasons)) reasons[r] = (reasons[r] || 0) + n;
  const t = tally(messages, tabsByChannel, restarts);
  const outside = failures.total(failures.outside);
  const outages = restarts.map((r) => ((r.upAt - r.at) / 1000).toFixed(1));
  const lines = [
    `HTTP through nginx: ${Object.entries(counts.http).map(([k, v]) => `${v} ${k}`).join(', ')}`,
    `writes through /rpc: ${counts.messages} messages acknowledged, ${counts.reactions} reactions; ${counts.typing} typing notices on sockets`,
    `WebSockets: ${tabs.length} tabs; ${counts.opened} connections opened, ${counts.resumed} with resume_from;` +
      ` ${counts.reconnects} single reconnects, ${counts.leaves} users left and came back; ${counts.unexpectedCloses} closed by the service`,
    `events received: ${sum('events')}; repeated seq (replay overlap) ${sum('repeats')}; seq jumps (fell behind) ${sum('gaps')}` +
      ` covering ${sum('gapEvents')} events; message ids out of order ${sum('reordered')}`,
    `"resume.failed": ${sum('told')} (${Object.entries(reasons).map(([r, n]) => `${r} ${n}`).join(', ') || 'none'})`,
    `deliveries of message.created: expected ${t.expected}, delivered ${t.delivered}, missed after a signal ${t.excused},` +
      ` LOST WITHOUT A SIGNAL ${t.lost} (${t.lostMessages} of ${t.messages} messages; ${t.lostNearRestart} of them sent within 10 s of a backend restart)`,
    ...(t.lostExamples.length ? [`  lost, for example: ${t.lostExamples.map((e) => `message ${e.id} (channel ${e.channel}) missing on ${e.tabs} tabs`).join('; ')}`] : []),
    `backend restarts: ${restarts.length}${outages.length ? ` (answering again after ${outages.join(', ')} s)` : ''}`,
    `errors: ${outside} outside backend restarts${outside ? ` (${JSON.stringify(failures.outside)})` : ''};` +
      ` ${failures.total(failures.during)} during restarts (${JSON.stringify(failures.during)})`,
    ...failures.examples.map((e) => `  ${e}`),
    ...rollingLines(rolls, reconnectMs, counts, failures),
    ...memoryLines(samples, warmupEndsAt, clock),
  ];
  const clean = outside === 0 && t.lost === 0 && sum('reordered') === 0;
  lines.push(`verdict: ${clean ? 'clean' : 'NOT clean'} (delivery slack ${DELIVERY_SLACK_MS} ms)`);
  return { lines, clean };
}
