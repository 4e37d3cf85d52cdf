// One task at a time across the tabs of this browser: `withTabLock(name,
// task)` runs `task(renew)` once no other tab runs one under `name`, and tabs
// queue for it. Web Locks do this where the browser has them. Elsewhere a
// claim mark in local storage does: the tab whose mark stands runs, the others
// wait until it is taken away or runs out. The mark runs out so that a tab
// closed mid-task holds nobody up for long; `renew()` pushes it on before each
// step that may take a while.
import { RPC_TIMEOUT_MS } from '../core/rpc.js';

// Outlives the longest step (one call); renewed before each.
export const CLAIM_MS = RPC_TIMEOUT_MS + 15000;
// Two tabs that mark at once both see the mark that stands after this.
const SETTLE_MS = 50;
const tabId = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);

export function withTabLock(name, task) {
  const locks = navigator.locks;
  if (locks && typeof locks.request === 'function') return locks.request(name, () => task(() => {}));
  return withClaimMark('vorn-lock-' + name, task);
}

function readMark(key) {
  try {
    const mark = JSON.parse(window.localStorage.getItem(key));
    return mark && typeof mark.tab === 'string' && Number.isFinite(mark.until) ? mark : null;
  } catch {
    return null;
  }
}

function putMark(key) {
  try {
    window.localStorage.setItem(key, JSON.stringify({ tab: tabId, until: Date.now() + CLAIM_MS }));
  } catch { /* storage unavailable: nothing is shared, so nobody else sends */ }
}

const pause = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// Until the mark under `key` changes in another tab, or `ms` pass.
function markChanged(key, ms) {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      window.removeEventListener('storage', onStorage);
      resolve();
    };
    const onStorage = (e) => { if (e.key === key || e.key === null) done(); };
    const timer = setTimeout(done, Math.min(Math.max(ms, 0), CLAIM_MS));
    window.addEventListener('storage', onStorage);
  });
}

async function withClaimMark(key, task) {
  for (;;) {
    const held = readMark(key);
    if (held && held.tab !== tabId && held.until > Date.now()) {
      await markChanged(key, held.until - Date.now());
      continue;
    }
    putMark(key);
    await pause(SETTLE_MS);
    const standing = readMark(key);
    // No mark at all: storage refuses it, and then no other tab shares this one's items.
    if (!standing || standing.tab === tabId) break;
  }
  try {
    return await task(() => { putMark(key); });
  } finally {
    const mark = readMark(key);
    if (mark && mark.tab === tabId) {
      try { window.localStorage.removeItem(key); } catch { /* runs out by itself */ }
    }
  }
}
