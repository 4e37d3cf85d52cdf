// One task at a time across the tabs of this browser: `withTabLock(name,
// task)` runs `task(renew)` once no other tab runs one under `name`, and tabs
// queue for it. Web Locks do this where the browser has them (secure pages).
// Elsewhere a claim in IndexedDB does: its read-write transactions on one
// store never overlap, in any tab, so reading the claim and writing one's own
// in one transaction is a true compare-and-set. (Marks in local storage are
// not: another tab sees a write only some time later, and two tabs that mark
// at once can each read their own mark back.) The claim runs out so that a
// tab closed mid-task holds nobody up for long; `renew()` pushes it on, and
// the task calls it right before each call, which its own deadline bounds
// well inside the claim. It resolves to false when the claim is no longer
// this tab's (it ran out while the tab was frozen, and another took it): the
// task must then stop. Without either, the task runs at once.
import { RPC_TIMEOUT_MS } from '../core/rpc.js';

// Outlives the longest step (one call, bounded by its deadline); renewed before each.
export const CLAIM_MS = RPC_TIMEOUT_MS + 15000;
// A waiting tab looks again at least this often, even if no release reached it.
const LOOK_AGAIN_MS = 1000;
const DB_NAME = 'vorn-tab-locks';
const CLAIMS = 'claims';
const tabId = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);

export function withTabLock(name, task) {
  const locks = navigator.locks;
  if (locks && typeof locks.request === 'function') return locks.request(name, () => task(held));
  return openClaims().then(
    (db) => withClaim(db, name, task),
    () => task(held),
  );
}

let opening = null;
function openClaims() {
  if (!opening) {
    opening = new Promise((resolve, reject) => {
      if (typeof indexedDB === 'undefined') { reject(new Error('no IndexedDB')); return; }
      const request = indexedDB.open(DB_NAME, 1);
      request.onupgradeneeded = () => { request.result.createObjectStore(CLAIMS); };
      request.onsuccess = () => {
        const db = request.result;
        db.onversionchange = () => { db.close(); opening = null; };
        resolve(db);
      };
      request.onerror = () => { reject(request.error); };
      request.onblocked = () => { reject(new Error('IndexedDB blocked')); };
    });
    opening.catch(() => { opening = null; });
  }
  return opening;
}

// Runs `decide(claim)` on the stored claim inside one read-write transaction;
// it returns the claim to store, null to remove it, or undefined to leave it.
// Resolves with whether a claim was stored or removed, once that is committed.
function changeClaim(db, name, decide) {
  return new Promise((resolve, reject) => {
    const tx = db.transaction(CLAIMS, 'readwrite');
    const claims = tx.objectStore(CLAIMS);
    let changed = false;
    const read = claims.get(name);
    read.onsuccess = () => {
      const next = decide(read.result);
      if (next === undefined) return;
      changed = true;
      if (next === null) claims.delete(name);
      else claims.put(next, name);
    };
    tx.oncomplete = () => { resolve(changed); };
    tx.onerror = () => { reject(tx.error); };
    tx.onabort = () => { reject(tx.error || new Error('claim aborted')); };
  });
}

// A Web Lock is held until the task ends; without any lock nothing is lost.
const held = () => Promise.resolve(true);

const ownClaim = () => ({ tab: tabId, until: Date.now() + CLAIM_MS });
const isOurs = (claim) => !!claim && claim.tab === tabId;
const isFree = (claim) => !claim || isOurs(claim) || !(claim.until > Date.now());

// Releases are announced through local storage; its `storage` event reaches
// the other tabs. A late or lost one only costs a look after LOOK_AGAIN_MS.
const releaseKey = (name) => 'vorn-lock-released-' + name;

function announceRelease(name) {
  try { window.localStorage.setItem(releaseKey(name), tabId + ':' + Date.now()); } catch { /* others look again soon */ }
}

function released(name) {
  return new Promise((resolve) => {
    const done = () => {
      clearTimeout(timer);
      window.removeEventListener('storage', onStorage);
      resolve();
    };
    const onStorage = (e) => { if (e.key === releaseKey(name) || e.key === null) done(); };
    const timer = setTimeout(done, LOOK_AGAIN_MS);
    window.addEventListener('storage', onStorage);
  });
}

// True once this tab holds the claim; false when IndexedDB fails underway.
async function takeClaim(db, name) {
  try {
    while (!(await changeClaim(db, name, (claim) => (isFree(claim) ? ownClaim() : undefined)))) {
      await released(name);
    }
    return true;
  } catch {
    return false;
  }
}

async function withClaim(db, name, task) {
  if (!(await takeClaim(db, name))) return task(held);
  // IndexedDB failing underway leaves the claim as it was: the task goes on
  // within the time the last renewal gave it.
  const renew = () => changeClaim(db, name, (claim) => (isOurs(claim) ? ownClaim() : undefined)).catch(() => true);
  try {
    return await task(renew);
  } finally {
    await changeClaim(db, name, (claim) => (isOurs(claim) ? null : undefined)).catch(() => false);
    announceRelease(name);
  }
}
