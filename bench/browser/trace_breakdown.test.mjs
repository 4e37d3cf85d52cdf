// The live append's split of a trace: each task's time goes to the innermost
// kind of work enclosing it, on the chat page's main thread only.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { appendSplit, profileSelfTimes } from './trace_breakdown.mjs';

const PAGE = { pid: 1, tid: 7 };
const OTHER = { pid: 2, tid: 9 };
const x = (thread, name, ts, dur, data) => ({ ph: 'X', ...thread, name, ts, dur, args: data ? { data } : {} });
const meta = (thread) => ({ ph: 'M', ...thread, name: 'thread_name', args: { name: 'CrRendererMain' } });
const handler = { functionName: 'ws.onmessage', url: 'http://h/ui/static/js/chat-app.js' };

test('a live append\'s trace is split by the innermost kind of work, on the page\'s main thread', () => {
  const events = [
    meta(PAGE), meta(OTHER),
    // The WebSocket event: 10 ms, of which a forced layout of 2 ms.
    x(PAGE, 'RunTask', 0, 10000),
    x(PAGE, 'FunctionCall', 500, 9000, handler),
    x(PAGE, 'Layout', 3000, 2000),
    // A frame: 8 ms, of which style 2, intersections 1, pre-paint 3; 2 ms its own.
    x(PAGE, 'RunTask', 20000, 8000),
    x(PAGE, 'WebFrameWidgetImpl::UpdateLifecycle', 20000, 7000),
    x(PAGE, 'UpdateLayoutTree', 20000, 2000),
    x(PAGE, 'IntersectionObserverController::computeIntersections', 22000, 1000),
    x(PAGE, 'PrePaint', 23000, 3000),
    // A timer's script, and work outside any task, ignored.
    x(PAGE, 'RunTask', 30000, 1000),
    x(PAGE, 'TimerFire', 30000, 1000),
    x(PAGE, 'Layout', 40000, 5000),
    // Another renderer's work is not the page's.
    x(OTHER, 'RunTask', 0, 50000),
  ];
  const split = appendSplit(JSON.stringify({ traceEvents: events }));
  assert.equal(split.total, 19);
  assert.deepEqual(split.parts, {
    'our handler (ws.onmessage)': 7,
    'other script (timers, idle work, the wait\'s own observer)': 1,
    'style and layout': 4,
    'pre-paint and paint': 3,
    'intersection bookkeeping (content-visibility)': 1,
  });
  // 0.5 + 0.5 ms of the event's task outside the handler, 1 ms of the lifecycle, 1 ms of the frame's task.
  assert.equal(split.other, 3);
  assert.deepEqual(split.events, {
    RunTask: 2, FunctionCall: 7, Layout: 2, 'WebFrameWidgetImpl::UpdateLifecycle': 1, UpdateLayoutTree: 2,
    'IntersectionObserverController::computeIntersections': 1, PrePaint: 3, TimerFire: 1,
  });
});

test('a trace without the chat page splits nothing', () => {
  const split = appendSplit(JSON.stringify({ traceEvents: [meta(OTHER), x(OTHER, 'RunTask', 0, 1000)] }));
  assert.equal(split.total, 0);
  assert.equal(split.other, 0);
});

test('a CPU profile\'s self time is summed by function, idle time left out', () => {
  const frame = (functionName, url = '', lineNumber = -1) => ({ functionName, url, lineNumber });
  const profile = {
    nodes: [
      { id: 1, callFrame: frame('(root)') },
      { id: 2, callFrame: frame('(idle)') },
      { id: 3, callFrame: frame('render', 'http://h/ui/static/js/chat-app.js', 9) },
      { id: 4, callFrame: frame('(program)') },
      { id: 5, callFrame: frame('render', 'http://h/ui/static/js/chat-app.js', 9) },
    ],
    samples: [2, 3, 4, 5, 3, 2],
    timeDeltas: [5000, 1000, 250, 500, 1500, 7000],
  };
  assert.deepEqual(profileSelfTimes(profile), [
    { name: 'render chat-app.js:10', ms: 8.75 },
    { name: '(program)', ms: 0.5 },
  ]);
});
