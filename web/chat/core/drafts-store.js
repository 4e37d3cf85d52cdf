// Unsent composer text by conversation: "c<id>" for a channel's composer,
// "t<id>" for a thread's. Entries untouched for 30 days are dropped.
import { readUserStore, writeUserStore } from './user-storage.js';

const STORE = 'drafts';
export const DRAFT_MAX_AGE_MS = 30 * 24 * 3600 * 1000;

export const channelDraftKey = (id) => 'c' + Number(id);
export const threadDraftKey = (id) => 't' + Number(id);

export function readDraft(key) {
  const entry = readUserStore(STORE, {})[key];
  return entry && typeof entry.text === 'string' ? entry.text : '';
}

export function hasDraft(key) { return readDraft(key).trim() !== ''; }

// Blank text removes the entry.
export function writeDraft(key, text, now = Date.now()) {
  const all = pruneDrafts(readUserStore(STORE, {}), now);
  if (String(text || '').trim()) all[key] = { text: String(text), at: now };
  else delete all[key];
  writeUserStore(STORE, all);
}

export function pruneDrafts(all, now) {
  const kept = {};
  for (const [key, entry] of Object.entries(all || {})) {
    if (entry && typeof entry.text === 'string' && now - Number(entry.at) < DRAFT_MAX_AGE_MS) kept[key] = entry;
  }
  return kept;
}
