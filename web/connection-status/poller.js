// One status poller per page: checks this service's health endpoint and the
// backend's ping every few seconds while the page is visible, and shows the
// result on the status dot, its label and its popover.
import { getJson } from '../shared/http.js';
import { describeHealth, emptyRecord, errorText, stateView } from './states.js';
import { attachPopover, buildContent, refreshOpenPopover } from './popover.js';

const HEALTH_TIMEOUT_MS = 3000;

const DEFAULTS = {
  healthUrl: undefined,
  pingFn: undefined,
  dotId: 'status-dot',
  labelId: 'status-label',
  intervalMs: 5000,
  // A ping that never settles would keep the dot on its last state: it
  // counts as a failure after this long.
  pingTimeoutMs: 5000,
  onStateChange: undefined,
  extraInfoFn: undefined,
};

const ok = (detail) => ({ result: 'ok', detail, error: '' });
const failed = (error) => ({ result: 'failed', detail: '', error });

function withTimeout(promise, ms) {
  let timer;
  const expiry = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`no answer within ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, expiry]).finally(() => clearTimeout(timer));
}

// Runs the checks into `record` and returns the state they end in.
async function runChecks(options, record) {
  try {
    const answer = await getJson(options.healthUrl, { timeoutMs: HEALTH_TIMEOUT_MS });
    record.ui = ok(describeHealth(answer || {}));
  } catch (error) {
    record.ui = failed(errorText(error));
    return 'disconnected';
  }
  if (typeof options.pingFn === 'function') {
    try {
      await withTimeout(Promise.resolve().then(() => options.pingFn()), options.pingTimeoutMs);
      record.backend = ok('responding');
    } catch (error) {
      record.backend = failed(errorText(error));
      return 'backend-down';
    }
  } else {
    record.backend = { result: 'skipped', detail: '', error: '' };
  }
  if (typeof options.extraInfoFn === 'function') {
    try {
      const rows = await options.extraInfoFn();
      record.extra = Array.isArray(rows) ? rows : [];
    } catch {
      record.extra = [];
    }
  }
  return 'connected';
}

function detailOf(state, record) {
  if (state === 'disconnected') return record.ui.error;
  if (state === 'backend-down') return record.backend.error;
  return record.ui.detail;
}

export function createPoller(settings) {
  const options = { ...DEFAULTS, ...settings };
  let state;
  let record = emptyRecord();
  let timer = null;
  let started = 0;
  let shown = 0;
  let stopped = false;
  let detachPopover = () => {};

  const content = () => buildContent(state, record, check);

  function show(next) {
    state = next;
    refreshOpenPopover(content);
    const view = stateView(next);
    const dot = document.getElementById(options.dotId);
    if (dot) {
      dot.className = view.dotClass;
      dot.title = view.title;
      dot.setAttribute('aria-label', `Connection: ${view.heading}`);
    }
    const label = document.getElementById(options.labelId);
    if (label) label.textContent = view.label;
    window._connectionStatusState = next;
    if (typeof options.onStateChange === 'function') {
      try { options.onStateChange(next, detailOf(next, record)); } catch { /* the page's listener is not ours to fail */ }
    }
  }

  // A check still waiting when a newer one reports is dropped: the newest
  // check's result wins.
  async function check() {
    const number = ++started;
    const fresh = emptyRecord();
    fresh.checkedAt = new Date();
    const next = await runChecks(options, fresh);
    if (stopped || number < shown) return;
    shown = number;
    record = fresh;
    show(next);
  }

  function stopTimer() {
    clearInterval(timer);
    timer = null;
  }
  function startTimer() {
    stopTimer();
    check();
    timer = setInterval(check, options.intervalMs);
  }
  const onVisibility = () => (document.hidden ? stopTimer() : startTimer());

  return {
    check,
    start() {
      window._connectionStatusState = undefined;
      const dot = document.getElementById(options.dotId);
      if (dot) detachPopover = attachPopover(dot, content);
      document.addEventListener('visibilitychange', onVisibility);
      if (!document.hidden) startTimer();
    },
    stop() {
      stopped = true;
      stopTimer();
      document.removeEventListener('visibilitychange', onVisibility);
      detachPopover();
    },
  };
}
