// Keeping the open canvas and the stored one together without losing
// anyone's save. The page remembers the version it edits (`base`), and each
// save names it; the backend refuses a save of an older version with the
// canvas as it stands, and the person chooses: see both merged, or keep
// theirs. A save made elsewhere (heard live, or from another tab of this
// browser) refreshes a page without unsaved edits, and tells one with them.
// A backend without versions gives none: saves then go as before, the last
// one winning.
import { hideConflict, showConflict, conflictShown } from './conflict.js';
import { mergeTexts } from './merge.js';

const CONFLICT_CODE = -32009;

export const isVersionConflict = (err) => !!err && (err.code === CONFLICT_CODE || /^conflict: canvas/.test(err.message || ''));

// `deps`: { id, me (the user or null), call(method, params), screen() ->
// {title, content}, show(canvas), autosave(), status(text, failed) }.
export function createSync(deps, canvas) {
  let base = baseOf(canvas);
  // A newer save heard while this page's own save ran: looked at after it.
  let heard = null;
  // The version the notice offers a choice against, while it is shown.
  let offered = null;

  function baseOf(c) {
    return { version: typeof c.version === 'number' ? c.version : null, title: c.title || '', content: c.content || '', updatedAt: c.updated_at || null };
  }

  const who = (c) => (deps.me && c.updated_by != null && Number(c.updated_by) === Number(deps.me.id) ? 'You' : c.updated_by_name || 'Someone');

  function offerChoice(theirs) {
    if (conflictShown() && offered === theirs.version) return;
    offered = theirs.version;
    const autosave = deps.autosave();
    autosave.pause();
    deps.status('Changed elsewhere: not saved', true);
    showConflict({
      who: who(theirs),
      onMerge: () => {
        const mine = deps.screen();
        const merged = mergeTexts(base.content, mine.content, theirs.content || '');
        const title = mine.title !== base.title ? mine.title : theirs.title || '';
        base = baseOf(theirs);
        deps.show({ title, content: merged.text });
        autosave.resume();
        autosave.changed();
      },
      onKeepTheirs: () => {
        base = baseOf(theirs);
        deps.show(theirs);
        autosave.discard();
        autosave.resume();
      },
    });
  }

  // A stored canvas newer than the one edited here.
  function newer(theirs) {
    if (!theirs || typeof theirs.version !== 'number') return;
    if (base.version != null && theirs.version <= base.version) return;
    const autosave = deps.autosave();
    if (!autosave.pending && !autosave.saving && !conflictShown()) {
      base = baseOf(theirs);
      deps.show(theirs);
      deps.status('Saved');
      return;
    }
    offerChoice(theirs);
  }

  // The save of what is on screen, against the version edited.
  async function save() {
    const sent = deps.screen();
    const params = { id: deps.id, title: sent.title, content: sent.content };
    if (base.version != null) params.version = base.version;
    let saved;
    try {
      saved = await deps.call('canvas.update', params);
    } catch (err) {
      if (!isVersionConflict(err)) throw err;
      const theirs = err.data && err.data.canvas ? err.data.canvas : await deps.call('canvas.get', { id: deps.id });
      offerChoice(theirs);
      err.conflict = true;
      throw err;
    }
    base = {
      version: saved && typeof saved.version === 'number' ? saved.version : null,
      title: sent.title,
      content: sent.content,
      updatedAt: saved && saved.updated_at ? saved.updated_at : null,
    };
    const later = heard;
    heard = null;
    if (later && base.version != null && later.version > base.version) check();
  }

  // Asks for the stored canvas and takes it in if it is newer.
  async function check() {
    const theirs = await deps.call('canvas.get', { id: deps.id });
    if (theirs && theirs.version === base.version && theirs.updated_at) base.updatedAt = theirs.updated_at;
    newer(theirs);
  }

  // Whether the canvas changed, by its preview's time (a small answer); the
  // whole canvas is asked for only then. Not while a save of this page runs.
  async function poll() {
    if (base.version == null || deps.autosave().saving) return;
    const preview = await deps.call('canvas.get_preview', { id: deps.id });
    if (preview && preview.updated_at && preview.updated_at !== base.updatedAt && !deps.autosave().saving) await check();
  }

  // "canvas.updated" for this canvas (without its content).
  function heardSave(summary) {
    if (!summary || typeof summary.version !== 'number') return;
    if (base.version != null && summary.version <= base.version) return;
    if (deps.autosave().saving) { heard = summary; return; }
    check().catch(() => { /* the next save finds out */ });
  }

  return { save, check, poll, heardSave, forget: hideConflict };
}
