// Where a chat page load's main-thread time goes, from a Chromium trace
// (Playwright's browser.startTracing): script compilation, top-level script
// runs, style and layout, taken on the page's renderer main thread, plus the
// page's own figures from its Resource Timing and the probe (page_probe.js).

export const TRACE_CATEGORIES = [
  'devtools.timeline', 'v8', 'v8.execute', 'blink', 'loading',
  'disabled-by-default-devtools.timeline', 'disabled-by-default-v8.compile',
];

const COMPILE = new Set(['v8.compile', 'v8.compileModule', 'V8.CompileCode', 'v8.parseOnBackground',
  'V8.CompileLazy', 'v8.compileLazy', 'V8.ParseFunction', 'v8.parseFunction']);
const STYLE_LAYOUT = new Set(['UpdateLayoutTree', 'Layout', 'RecalculateStyles', 'PrePaint', 'Paint', 'Layerize']);

// Sums of complete ('X') events on the page's renderer main thread, by kind:
// compile (nested anywhere), scripts (top-level EvaluateScript of served
// files), styleLayout, and busy (every top-level task).
export function traceSums(traceJson) {
  const events = JSON.parse(traceJson).traceEvents || [];
  const mainThreads = new Set();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain') mainThreads.add(`${e.pid}:${e.tid}`);
  }
  // The page's renderer is the one that evaluated the chat client.
  let page = null;
  for (const e of events) {
    if (e.name === 'EvaluateScript' && mainThreads.has(`${e.pid}:${e.tid}`) &&
        String(e.args?.data?.url || '').includes('/static/js/chat-app.js')) { page = `${e.pid}:${e.tid}`; break; }
  }
  const sums = { compile: 0, compileCached: 0, scripts: 0, styleLayout: 0, busy: 0 };
  if (!page) return sums;
  const byDuration = (e) => (e.dur || 0) / 1000;
  for (const e of events) {
    if (`${e.pid}:${e.tid}` !== page || e.ph !== 'X') continue;
    if (COMPILE.has(e.name)) {
      sums.compile += byDuration(e);
      if (e.args?.data?.consumedCacheSize || e.args?.consumedCacheSize) sums.compileCached += 1;
    } else if (e.name === 'EvaluateScript' && String(e.args?.data?.url || '').includes('/static/')) {
      sums.scripts += byDuration(e);
    } else if (STYLE_LAYOUT.has(e.name)) {
      sums.styleLayout += byDuration(e);
    } else if (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') {
      sums.busy += byDuration(e);
    }
  }
  return sums;
}

// Figures the page can tell of itself once it is drawn: when its served
// files had arrived and how many bytes came over the wire, the RPC calls of
// start-up, and the probe's library timings.
export function pageFigures() {
  const statics = performance.getEntriesByType('resource').filter((r) => r.name.includes('/static/'));
  const nav = performance.getEntriesByType('navigation')[0];
  const probe = window.__probe;
  const rpc = probe.rpc.slice().sort((a, b) => a.start - b.start);
  const list = rpc.find((c) => c.method === 'message.list');
  return {
    staticsDone: Math.max(0, ...statics.map((r) => r.responseEnd)),
    staticBytes: statics.reduce((n, r) => n + (r.transferSize || 0), 0),
    revalidated: statics.filter((r) => r.transferSize > 0 && r.transferSize < 1000 && r.decodedBodySize > 1000).length,
    domContentLoaded: nav ? nav.domContentLoadedEventStart : null,
    firstCall: rpc.length ? rpc[0].start : null,
    listAnswered: list ? list.end : null,
    calls: rpc.length,
    lib: probe.lib,
    shownAt: probe.shownAt,
    allAt: probe.allAt,
    diagramsInView: probe.diagramsInView,
  };
}

// Where a live append's main-thread time goes, from a trace of its window:
// each top-level task's time is split by the innermost of these kinds of
// work that encloses it; what none encloses (task overhead, garbage
// collection, the compositor's commit) is "other".
export const APPEND_PARTS = [
  ['our handler (ws.onmessage)', (e) => e.name === 'FunctionCall' && e.args?.data?.functionName === 'ws.onmessage'],
  ['other script (timers, idle work, the wait\'s own observer)', (e) => SCRIPT.has(e.name)],
  ['style and layout', (e) => STYLE.has(e.name)],
  ['pre-paint and paint', (e) => PAINT.has(e.name)],
  ['intersection bookkeeping (content-visibility)', (e) => e.name.includes('computeIntersections')],
];
const SCRIPT = new Set(['FunctionCall', 'EvaluateScript', 'v8.callFunction', 'TimerFire', 'FireAnimationFrame',
  'FireIdleCallback', 'RunMicrotasks', 'V8.Execute']);
const STYLE = new Set(['UpdateLayoutTree', 'RecalculateStyles', 'Layout']);
const PAINT = new Set(['PrePaint', 'Paint', 'Layerize', 'UpdateLayer', 'PaintImage']);

function pageMainThread(events) {
  const mainThreads = new Set();
  for (const e of events) {
    if (e.ph === 'M' && e.name === 'thread_name' && e.args && e.args.name === 'CrRendererMain') mainThreads.add(`${e.pid}:${e.tid}`);
  }
  for (const e of events) {
    if (e.ph === 'X' && mainThreads.has(`${e.pid}:${e.tid}`) && String(e.args?.data?.url || '').includes('/static/js/chat-app.js')) {
      return `${e.pid}:${e.tid}`;
    }
  }
  return null;
}

// { total, parts: { name: ms }, other, events: { name: ms } } over every
// top-level task of the chat page's main thread in the trace; `events` is
// each trace event's own time (less its children's) by the event's name.
export function appendSplit(traceJson) {
  const events = JSON.parse(traceJson).traceEvents || [];
  const split = { total: 0, parts: Object.fromEntries(APPEND_PARTS.map(([name]) => [name, 0])), other: 0, events: {} };
  const thread = pageMainThread(events);
  if (!thread) return split;
  const complete = events.filter((e) => e.ph === 'X' && `${e.pid}:${e.tid}` === thread)
    .sort((a, b) => a.ts - b.ts || b.dur - a.dur);
  // Nest the events by time; each one's own time (less its children's) goes
  // to the innermost enclosing kind of work.
  const stack = [];
  const settle = (node) => {
    const own = Math.max(0, node.event.dur - node.children) / 1000;
    if (node.part) split.parts[node.part] += own; else split.other += own;
    split.events[node.event.name] = (split.events[node.event.name] || 0) + own;
    if (stack.length) stack[stack.length - 1].children += node.event.dur;
  };
  for (const e of complete) {
    while (stack.length && stack[stack.length - 1].event.ts + stack[stack.length - 1].event.dur <= e.ts) settle(stack.pop());
    if (!stack.length && e.name !== 'RunTask' && e.name !== 'ThreadControllerImpl::RunTask') continue;
    if (!stack.length) split.total += e.dur / 1000;
    const kind = APPEND_PARTS.find(([, test]) => test(e));
    stack.push({ event: e, children: 0, part: kind ? kind[0] : stack.length ? stack[stack.length - 1].part : null });
  }
  while (stack.length) settle(stack.pop());
  return split;
}

// Self time by function in a CPU profile (the DevTools protocol's
// Profiler.stop result; a sample lasts until the next one), idle time left
// out: [{ name, ms }], largest first.
// A function is named by its name, file and line; "(program)" is the
// renderer's own work outside script (style, layout, paint, task overhead).
export function profileSelfTimes(profile) {
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  (profile.samples || []).forEach((id, i) => {
    const frame = byNode.get(id)?.callFrame;
    if (!frame || frame.functionName === '(idle)') return;
    const file = String(frame.url || '').split('/').pop();
    const name = file ? `${frame.functionName || '(anonymous)'} ${file}:${frame.lineNumber + 1}` : frame.functionName;
    self.set(name, (self.get(name) || 0) + (profile.timeDeltas[i + 1] || 0) / 1000);
  });
  return [...self].map(([name, ms]) => ({ name, ms })).sort((a, b) => b.ms - a.ms);
}
